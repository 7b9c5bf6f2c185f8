#!/usr/bin/env bash
# Runs one of the README's set-up commands from a clean clone of this repository's HEAD inside a
# brand-new minimal Debian 12 or 13 root (mmdebstrap --variant=apt: apt and nothing else), the
# way a newcomer's machine runs it. A machine that already holds packages hides a missing install
# step; this cannot.
#
#   scripts/fresh-machine-check.sh [--release bookworm|trixie] [--serve] [--with FILE]...
#                                  [--fetch PATTERN DIR]... [--minutes N] [-- COMMAND...]
#
#   Without arguments: --serve -- ./scripts/run.sh (the README's run command).
#   COMMAND runs as root from the clone's top folder, without DISPLAY.
#   --serve    COMMAND starts Velquor: wait until it prints "Open http://..." (or, without a
#              network address, "On this computer, open http://..."), fetch the URL from outside
#              the new root, and pass when the answer is 200; then stop it. What COMMAND runs
#              before (tests, say) may print other addresses.
#   Otherwise  pass when COMMAND ends with 0 (e.g. -- ./scripts/test.sh).
#   --release  the new root's Debian release: bookworm (12) or trixie (13). Default: this
#              machine's own (VERSION_CODENAME in /etc/os-release).
#   --with     copy FILE into the clone's top folder first (a package built outside, say).
#   --fetch    once COMMAND has ended, copy the clone's files matching PATTERN (relative to its
#              top folder, e.g. 'build/release/*.deb') into DIR here; a pattern that matches
#              nothing fails the check.
#   --minutes  time limit (default 60).
#
# The new root uses the machine's own apt sources, for another release with the release's name
# in their suites replaced (bookworm, bookworm-updates, bookworm-security become trixie,
# trixie-updates, trixie-security), and trusts what the machine trusts: its extra certificate
# authorities, its apt trust and proxy settings, its npm settings. The base root is cached in
# $VELQUOR_FRESH_ROOT_CACHE (default /var/cache/velquor-fresh-root), keyed by the release and the
# sources. Only committed work is checked. Needs root (chroot, mounts).
set -uo pipefail

serve=false
minutes=60
with=()
fetch=()
release=
while [ $# -gt 0 ]; do
    case "$1" in
        --serve) serve=true; shift ;;
        --minutes) minutes=$2; shift 2 ;;
        --with) with+=("$(realpath "$2")"); shift 2 ;;
        --fetch) fetch+=("$2" "$(realpath -m "$3")"); shift 3 ;;
        --release) release=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "fresh-machine-check: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    serve=true
    set -- ./scripts/run.sh
fi
fail_setup() { echo "fresh-machine-check: $*" >&2; exit 2; }
host_release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
release=${release:-$host_release}
case "$release" in
    bookworm) release_name="Debian 12" ;;
    trixie) release_name="Debian 13" ;;
    *) fail_setup "--release is bookworm or trixie${release:+, not $release}" ;;
esac
[ "$(id -u)" = 0 ] || fail_setup "needs root (chroot and mounts)"
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel 2>/dev/null) || fail_setup "run it from a checkout"

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"
}
command -v mmdebstrap >/dev/null || apt_get install --no-install-recommends mmdebstrap >/dev/null ||
    fail_setup "could not install mmdebstrap"

# The machine's archives, exactly as its apt uses them: every sources file, one-line or deb822.
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || fail_setup "this machine has no apt sources to copy"
work=$(mktemp -d /tmp/velquor-fresh.XXXXXX)
# Another release: the same archives, with this release's suites (the word alone or followed by
# -updates, -security, -backports...) renamed in every Suites: field and one-line deb entry.
# Suites that merely contain the name (a vendor's "cloud-sdk-bookworm") stay as they are.
if [ "$release" != "$host_release" ]; then
    [ -n "$host_release" ] || fail_setup "/etc/os-release names no release to replace in the apt sources"
    mkdir "$work/sources"
    renamed=()
    for f in "${sources[@]}"; do
        out=$work/sources/$(basename "$f")
        perl -pe 'if (/^\s*(Suites:|deb(-src)?\s)/) { s/(?<!\S)\Q'"$host_release"'\E(?=(-[a-z]+)*(\s|$))/'"$release"'/g }' \
            "$f" >"$out" || fail_setup "could not rewrite $f"
        renamed+=("$out")
    done
    sources=("${renamed[@]}")
fi
# apt settings that decide what the machine trusts and how it reaches its archives.
aptopts=()
for key in Acquire::Check-Valid-Until Acquire::Check-Date Acquire::http::Proxy Acquire::https::Proxy; do
    line=$(apt-config dump "$key" 2>/dev/null | grep -m1 "^$key ")
    [ -n "$line" ] && aptopts+=(--aptopt="$line")
done

cache=${VELQUOR_FRESH_ROOT_CACHE:-/var/cache/velquor-fresh-root}
key=$(cat "${sources[@]}" | sha256sum | cut -c1-16)
base=$cache/$release-$key.tar
if [ ! -s "$base" ]; then
    echo "fresh-machine-check: making a minimal $release_name root (cached for later runs)..."
    mkdir -p "$cache"
    mmdebstrap --quiet --format=tar --variant=apt --include=ca-certificates "${aptopts[@]}" \
        "$release" "$cache/part-$release.tar" "${sources[@]}" || {
        rm -f "$cache/part-$release.tar"
        fail_setup "mmdebstrap failed"
    }
    mv "$cache/part-$release.tar" "$base"
fi

root=$work/root
log=$work/command.log
mkdir -p "$root"
tar -xf "$base" -C "$root" || fail_setup "could not unpack $base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null 2>&1 ||
        cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
fi
for f in /root/.npmrc /etc/npmrc /usr/etc/npmrc; do
    if [ -f "$f" ]; then
        mkdir -p "$root$(dirname "$f")"
        cp "$f" "$root$f"
    fi
done
passenv=()
for v in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE REQUESTS_CA_BUNDLE GIT_SSL_CAINFO \
    http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!v:-}" ] && passenv+=("$v=${!v}")
done
git clone -q "$repo" "$root/root/project" || fail_setup "git clone failed"
for f in "${with[@]}"; do
    cp "$f" "$root/root/project/" || fail_setup "could not copy $f"
done

echo "fresh-machine-check: HEAD $(git -C "$repo" rev-parse --short HEAD) in a fresh $release_name ($release) root: $*"
echo "fresh-machine-check: output goes to $log"
start=$(date +%s)
# A private mount namespace: the root's mounts go away with it, even if this script is killed.
# setsid: the command and everything it starts form one process group to stop at the end.
setsid unshare -m --propagation private bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
        mount -t sysfs sys "$root/sys" && mount -t tmpfs tmpfs "$root/tmp" || exit 97
    mkdir -p "$root/run/lock"
    exec chroot "$root" "$@"
' _ "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 \
    "${passenv[@]}" /bin/bash -c 'cd /root/project && exec "$@"' _ "$@" >"$log" 2>&1 &
pid=$!

deadline=$((start + minutes * 60))
result=
if $serve; then
    url=
    code=
    while kill -0 $pid 2>/dev/null && [ "$(date +%s)" -lt $deadline ]; do
        url=$(grep -Eo '^(On this computer, o|O)pen http://[^/ ]+/' "$log" | head -n1 |
            sed 's/.*pen //')
        if [ -n "$url" ]; then
            for _ in $(seq 60); do
                code=$(curl -s -o "$work/page.html" -w '%{http_code}' --max-time 3 "$url") &&
                    [ "$code" = 200 ] && break
                sleep 0.5
            done
            break
        fi
        sleep 1
    done
    if [ -n "$url" ] && [ "$code" = 200 ] && grep -qi '<html' "$work/page.html"; then
        result="PASS: it served $url with 200 after $(($(date +%s) - start)) s"
    elif [ -n "$url" ]; then
        result="FAIL: it printed $url but fetching it gave ${code:-nothing}"
    elif kill -0 $pid 2>/dev/null; then
        result="FAIL: no URL printed within $minutes minutes"
    else
        wait $pid
        result="FAIL: the command ended with $? before printing a URL"
    fi
else
    while kill -0 $pid 2>/dev/null && [ "$(date +%s)" -lt $deadline ]; do sleep 2; done
    if kill -0 $pid 2>/dev/null; then
        result="FAIL: still running after $minutes minutes"
    else
        wait $pid
        rc=$?
        if [ $rc = 0 ]; then
            result="PASS: the command ended with 0 after $(($(date +%s) - start)) s"
        else
            result="FAIL: the command ended with $rc"
        fi
    fi
fi
# Stop whatever the command left running: its process group, then anything else whose root is
# the new root (daemons that left the group).
kill -TERM -- -$pid 2>/dev/null
sleep 1
for p in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "$p" 2>/dev/null
done
wait $pid 2>/dev/null

for ((i = 0; i < ${#fetch[@]}; i += 2)); do
    pattern=${fetch[i]} dest=${fetch[i + 1]}
    mkdir -p "$dest"
    found=$(cd "$root/root/project" && compgen -G "$pattern")
    if [ -z "$found" ]; then
        case "$result" in PASS*) result="FAIL: nothing matched --fetch $pattern" ;; esac
        continue
    fi
    while IFS= read -r f; do
        cp "$root/root/project/$f" "$dest/" && echo "fresh-machine-check: fetched $f into $dest"
    done <<<"$found"
done

echo "---- last lines of the output ----"
tail -n 25 "$log"
if grep -q '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$log"; then
    echo "---- the failed tests ----"
    grep -A 30 '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$log" | head -n 300
fi
echo "----"
echo "fresh-machine-check: $result"
case "$result" in
    PASS*) rm -rf "$work"; exit 0 ;;
    *) echo "(the root is kept in $root for a look; rm -rf $work when done)"; exit 1 ;;
esac
