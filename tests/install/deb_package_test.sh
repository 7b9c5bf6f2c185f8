#!/bin/bash
# The Debian package the way a user gets it: built with cpack, installed for real with
# apt-get install ./velquor_*.deb, started from the PATH by a normal user on a port below 1024
# (the capability that postinst grants), and purged again.
. "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || fail "this test installs the package on the machine: run it as root"

# Two runs at once (two build folders) would install over each other.
exec 8>/tmp/velquor-deb-package-test.lock
flock 8

# A run that was killed before it could purge leaves this mark; its package is ours to remove.
mark=/var/tmp/velquor-deb-package-test.installed
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
if dpkg-query -W -f='${Status}' velquor 2>/dev/null | grep -q "installed"; then
    [ -e "$mark" ] || fail "a velquor package is installed on this machine; remove it first"
    apt_get purge velquor >/dev/null
fi

cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
chmod 755 "$scratch/pkg"
debs=("$scratch"/pkg/velquor_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single velquor_*.deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = velquor ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libcap2-bin libc6 libx11-6 libxtst6; do
    echo "$depends" | grep -Eq "(^|, )$needed( |,|$)" || fail "Depends lacks $needed: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx "./postinst" || fail "no postinst"
# Built for this machine's release, and saying so: Depends come from its libraries.
version=$(dpkg-deb -f "$deb" Version)
release_id=$(. /etc/os-release && echo "$VERSION_ID")
case "$version" in
    *-[0-9]*+deb"$release_id") ;;
    *) fail "version $version lacks the Debian revision and +deb$release_id (this machine's release)" ;;
esac
[ "$(basename "$deb")" = "velquor_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb") does not carry version $version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Velquor developers <maintainers@velquor.org>" ] ||
    fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Recommends | grep -q fonts-noto-cjk || fail "no CJK font recommended"
dpkg-deb -f "$deb" Description | awk 'length > 80 { bad = 1 } END { exit bad }' ||
    fail "description lines over 80 columns"

touch "$mark"
cleanups+=("apt-get -o DPkg::Lock::Timeout=300 -y -q purge velquor; rm -f $mark")
(cd "$scratch/pkg" && apt_get install --no-install-recommends "./$(basename "$deb")") \
    >"$scratch/apt.log" 2>&1 || fail "apt-get install failed: $(cat "$scratch/apt.log")"

[ "$(command -v velquor)" = /usr/bin/velquor ] ||
    fail "the PATH finds $(command -v velquor || echo nothing), not /usr/bin/velquor"
[ "$(readlink -f /usr/bin/velquor)" = /usr/lib/velquor/velquor ] || fail "/usr/bin/velquor link"
installed=$(cd /usr/lib/velquor && find . -maxdepth 1 -type f ! -name velquor -printf '%f\n' | sort)
[ "$installed" = "$(app_files)" ] || fail "/usr/lib/velquor holds [$installed]"
getcap /usr/lib/velquor/velquor | grep -q "cap_net_bind_service=ep" ||
    fail "postinst granted no cap_net_bind_service: $(getcap /usr/lib/velquor/velquor)"
check_desktop_entry /usr/share/applications/velquor.desktop
check_icons /usr/share
head -n 1 /usr/share/doc/velquor/copyright | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "no machine-readable /usr/share/doc/velquor/copyright"
release_codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
zcat /usr/share/doc/velquor/changelog.Debian.gz | head -n 1 | grep -q "^velquor ($version) $release_codename;" ||
    fail "changelog.Debian.gz does not start with version $version for $release_codename:" \
        "$(zcat /usr/share/doc/velquor/changelog.Debian.gz | head -n 1)"
[ -f /usr/share/man/man1/velquor.1.gz ] || fail "no manual page"

# A normal user, on a port that only the capability opens to one.
start_xvfb
user_home="$scratch/home"
mkdir -m 700 "$user_home" "$scratch/instance"
chown nobody:nogroup "$user_home" "$scratch/instance"
port=$(free_port 900 1023)
start_velquor "$scratch/velquor.log" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$user_home" VELQUOR_INSTANCE_DIR="$scratch/instance" velquor "/port=$port"
wait_for_page "http://127.0.0.1:$port/" "$scratch/index.html" "$scratch/velquor.log"
cmp "$scratch/index.html" "$source_dir/web/index.html" || fail "/ is not web/index.html"
stop_velquor

apt_get purge velquor >"$scratch/apt.log" 2>&1 || fail "apt-get purge failed: $(cat "$scratch/apt.log")"
rm -f "$mark"
[ ! -e /usr/bin/velquor ] && [ ! -e /usr/lib/velquor ] || fail "purge left files behind"
echo "PASS: $(basename "$deb") installed, served / to user nobody on port $port, purged"
