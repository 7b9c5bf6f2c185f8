#!/usr/bin/env bash
# Unpacks the original sources of Debian's qr-code-generator (the library behind
# libqrcodegencpp-dev, which Debian builds for Linux only) into DEST_DIR, so that the Windows
# build compiles the same encoder. The tarball is pinned by cmake/qrcodegen.pin and kept in
# ${XDG_CACHE_HOME:-~/.cache}/velquor, so only the first run needs the network.
#
# apt downloads it, so its transports, proxy and keys apply, but with a private source list,
# index and cache in a temporary folder: nothing under /etc/apt or /var changes, and no root is
# needed. The source list is one deb-src entry made from the machine's own Debian entry.
set -euo pipefail
dest=${1:?usage: fetch-qrcodegen.sh DEST_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
pin_file=$root/cmake/qrcodegen.pin
# shellcheck source=SCRIPTDIR/../cmake/qrcodegen.pin
. "$pin_file"

die() {
    echo "fetch-qrcodegen: $*" >&2
    exit 1
}
sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

# The unpacked tree records which tarball it came from, so a new pin replaces it.
stamp=$dest/.orig-sha256
if [ -f "$dest/cpp/qrcodegen.cpp" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$QRCODEGEN_ORIG_SHA256" ]; then
    exit 0
fi

cache_dir=${XDG_CACHE_HOME:-${HOME:?neither XDG_CACHE_HOME nor HOME is set}/.cache}/velquor
tarball=$cache_dir/$QRCODEGEN_ORIG

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints a deb822 deb-src stanza for the first entry of the given suite that has the main
# component, read from one-line (.list) and deb822 (.sources) files in the order apt reads them.
# Inline Signed-By keys are kept, continuation lines included.
debian_source_stanza() {
    local suite=$1
    shift
    awk -v suite="$suite" '
        function has(list, word,   n, i, items) {
            n = split(list, items, /[ \t]+/)
            for (i = 1; i <= n; i++) if (items[i] == word) return 1
            return 0
        }
        function emit(uri, signed) {
            print "Types: deb-src"
            print "URIs: " uri
            print "Suites: " suite
            print "Components: main"
            # An inline key starts on the next line.
            if (signed != "") print "Signed-By:" (signed ~ /^\n/ ? "" : " ") signed
            found = 1
            exit
        }
        function stanza_end(   uri_list) {
            if (tolower(enabled) != "no" && (has(types, "deb") || has(types, "deb-src")) &&
                has(suites, suite) && has(components, "main")) {
                split(uris, uri_list, /[ \t]+/)
                emit(uri_list[1], signed)
            }
            types = uris = suites = components = signed = enabled = field = ""
        }
        FNR == 1 {
            if (deb822) stanza_end()
            deb822 = FILENAME ~ /\.sources$/
        }
        deb822 && /^#/ { next }
        deb822 && /^[ \t]*$/ { stanza_end(); next }
        deb822 && /^[ \t]/ {
            if (field == "signed-by") signed = signed "\n" $0
            next
        }
        deb822 {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            sub(/^[ \t]+/, "", value)
            sub(/[ \t]+$/, "", value)
            if (field == "types") types = value
            else if (field == "uris") uris = value
            else if (field == "suites") suites = value
            else if (field == "components") components = value
            else if (field == "signed-by") signed = value
            else if (field == "enabled") enabled = value
            next
        }
        {
            sub(/#.*/, "")
            if ($1 != "deb" && $1 != "deb-src") next
            i = 2
            signed = ""
            # Options: "[arch=amd64 signed-by=/path]", with or without spaces inside the brackets.
            if ($i ~ /^\[/) {
                while (1) {
                    option = $i
                    gsub(/[\[\]]/, "", option)
                    if (option ~ /^signed-by=/) signed = substr(option, 11)
                    if ($i ~ /\]$/ || i >= NF) break
                    i++
                }
                i++
            }
            uri = $(i)
            list_suite = $(i + 1)
            line_components = ""
            for (j = i + 2; j <= NF; j++) line_components = line_components " " $j
            if (list_suite == suite && has(line_components, "main")) emit(uri, signed)
        }
        END {
            if (!found && deb822) stanza_end()
            if (!found) exit 1
        }
    ' "$@"
}

# Sets the variables below for apt's commands: the machine's configuration, with the source
# list, the package indexes and the download cache replaced by private ones. Update hooks of the
# machine (cache refreshes, PackageKit notices) are cleared: their state is not ours to touch.
private_apt() {
    local suite list_file list_dir main_file files=()
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$suite" ] || die "/etc/os-release names no release (VERSION_CODENAME): no suite to fetch from"
    eval "$(apt-config shell list_file Dir::Etc::SourceList/f list_dir Dir::Etc::SourceParts/d \
        main_file Dir::Etc::Main/f)"
    # apt's order: the main list, then the parts folder's .list and .sources files by name.
    [ -f "$list_file" ] && files+=("$list_file")
    mapfile -t -O ${#files[@]} files < <(find "$list_dir" -maxdepth 1 -type f \
        \( -name '*.list' -o -name '*.sources' \) 2>/dev/null | LC_ALL=C sort)
    [ ${#files[@]} -gt 0 ] || die "apt has no source list ($list_file, ${list_dir}*.list, ${list_dir}*.sources)"
    debian_source_stanza "$suite" "${files[@]}" >"$work/debian.sources" ||
        die "no entry for $suite with the main component in ${files[*]}"

    mkdir -p "$work/source-parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
    # APT_CONFIG is read before the machine's apt.conf.d, the main file after it: the private
    # settings go into a main file of our own, which takes in the machine's one first.
    echo "Dir::Etc::Main \"$work/main.conf\";" >"$work/apt.conf"
    {
        [ -f "$main_file" ] && echo "#include \"$main_file\";"
        cat <<EOF
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
Dir::Etc::SourceList "$work/debian.sources";
Dir::Etc::SourceParts "$work/source-parts";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
EOF
    } >"$work/main.conf"
    export APT_CONFIG=$work/apt.conf
    # As root apt downloads as its own unprivileged user, which must reach and write the folders.
    chmod 755 "$work"
    if [ "$(id -u)" = 0 ] && id -u _apt >/dev/null 2>&1; then
        chown _apt "$work/download"
    fi
}

# Runs an apt command quietly; on failure shows what apt said and stops.
run_apt() {
    local what=$1
    shift
    if ! "$@" >"$work/apt.log" 2>&1; then
        cat "$work/apt.log" >&2
        die "$what failed (apt's messages above)"
    fi
}

download_tarball() {
    private_apt
    local suite version_var
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    version_var=QRCODEGEN_DEBIAN_VERSION_$suite
    QRCODEGEN_DEBIAN_VERSION=${!version_var:-}
    [ -n "$QRCODEGEN_DEBIAN_VERSION" ] ||
        die "$pin_file names no qr-code-generator version for $suite ($version_var)"
    echo "fetch-qrcodegen: fetching $QRCODEGEN_ORIG (qr-code-generator $QRCODEGEN_DEBIAN_VERSION) with apt"
    local entry
    entry="deb-src $(sed -n 's/^URIs: //p' "$work/debian.sources") $(sed -n 's/^Suites: //p' "$work/debian.sources") main"
    run_apt "apt-get update with the private source list ($entry)" apt-get -q --error-on=any update
    run_apt "apt-get source --print-uris qr-code-generator=$QRCODEGEN_DEBIAN_VERSION" \
        apt-get -qq --print-uris source "qr-code-generator=$QRCODEGEN_DEBIAN_VERSION"
    # Lines: 'URI' NAME SIZE SHA256:HASH. Only the original tarball is needed, so a missing
    # Debian part, which some mirrors lack, does not matter.
    local uri size hash
    read -r uri size hash < <(awk -v name="$QRCODEGEN_ORIG" '$2 == name { print $1, $3, $4 }' "$work/apt.log") ||
        { cat "$work/apt.log" >&2; die "the source package lists no $QRCODEGEN_ORIG"; }
    uri=${uri//\'/}
    if [ "$hash" != "SHA256:$QRCODEGEN_ORIG_SHA256" ] || [ "$size" != "$QRCODEGEN_ORIG_SIZE" ]; then
        die "the archive lists $QRCODEGEN_ORIG as $size bytes, $hash; $pin_file pins $QRCODEGEN_ORIG_SIZE bytes, SHA256:$QRCODEGEN_ORIG_SHA256"
    fi
    run_apt "downloading $uri" \
        /usr/lib/apt/apt-helper download-file "$uri" "$work/download/$QRCODEGEN_ORIG" "SHA256:$QRCODEGEN_ORIG_SHA256"
    mkdir -p "$cache_dir"
    cp "$work/download/$QRCODEGEN_ORIG" "$tarball.part.$$"
    mv "$tarball.part.$$" "$tarball"
}

if [ -f "$tarball" ] && [ "$(sha256_of "$tarball")" != "$QRCODEGEN_ORIG_SHA256" ]; then
    echo "fetch-qrcodegen: $tarball does not match $pin_file; fetching it again" >&2
    rm -f "$tarball"
fi
[ -f "$tarball" ] || download_tarball
[ "$(sha256_of "$tarball")" = "$QRCODEGEN_ORIG_SHA256" ] ||
    die "$tarball has SHA256 $(sha256_of "$tarball"), $pin_file pins $QRCODEGEN_ORIG_SHA256"

rm -rf "$dest.tmp"
mkdir -p "$dest.tmp"
tar --no-same-owner -xzf "$tarball" -C "$dest.tmp" --strip-components=1
if [ ! -f "$dest.tmp/cpp/qrcodegen.cpp" ]; then
    rm -rf "$dest.tmp"
    die "$tarball holds no cpp/qrcodegen.cpp"
fi
echo "$QRCODEGEN_ORIG_SHA256" >"$dest.tmp/.orig-sha256"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "fetch-qrcodegen: $QRCODEGEN_ORIG unpacked into $dest"
