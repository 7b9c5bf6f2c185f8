#!/usr/bin/env bash
# Unpacks the original sources of Debian's qr-code-generator (the library behind
# libqrcodegencpp-dev, which is built for Linux only) into the given folder, so that the Windows
# build can compile the same encoder. Fetches them with `apt-get source`, adding a deb-src entry
# for the archive that the system already uses when there is none. Does nothing when the folder
# holds the sources already.
set -euo pipefail
dest=${1:?usage: fetch-qrcodegen.sh DEST_DIR}
if [ -f "$dest/cpp/qrcodegen.cpp" ]; then
    exit 0
fi
. "$(dirname "$0")/common.sh"

add_deb_src() {
    local list=/etc/apt/sources.list.d/velquor-deb-src
    # deb822 files: the same stanzas with the source type; one-line lists: deb becomes deb-src.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            as_root tee "$list.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        sed -n -e 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | as_root tee "$list.list" >/dev/null
    else
        echo "fetch-qrcodegen: no Debian archive configured" >&2
        return 1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
}

if ! apt-cache showsrc qr-code-generator 2>/dev/null | grep -q '^Package:'; then
    add_deb_src
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user writes there
# Only the original tarball is needed (apt checks it against the archive's hashes); a missing
# Debian patch file, which some mirrors lack, must not stop the build.
(cd "$work" && apt-get source --download-only -qq qr-code-generator >/dev/null 2>&1) || true
orig=$(ls "$work"/qr-code-generator_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$orig" ]; then
    echo "fetch-qrcodegen: apt-get source gave no original tarball" >&2
    exit 1
fi
mkdir -p "$dest.tmp"
tar -xf "$orig" -C "$dest.tmp" --strip-components=1
if [ ! -f "$dest.tmp/cpp/qrcodegen.cpp" ]; then
    echo "fetch-qrcodegen: $orig holds no cpp/qrcodegen.cpp" >&2
    rm -rf "$dest.tmp"
    exit 1
fi
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "fetch-qrcodegen: $(basename "$orig") unpacked into $dest"
