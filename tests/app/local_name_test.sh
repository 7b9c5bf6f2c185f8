#!/bin/sh
# The computer's multicast DNS name end to end: a real avahi-daemon on a private system bus, in
# private network, mount and host-name namespaces whose veth interface carries 192.168.1.5, and
# the real program. Without the daemon the program says why in exactly one line and serves on;
# with it, stdout offers http://<name>.local:PORT/ beside the IP address, the name resolves to
# 192.168.1.5 through the daemon, and the page and input requests are served under that Host
# while another ".local" name is refused.
# Usage: local_name_test.sh VELQUOR_EXECUTABLE   (as root: it needs unshare)
set -eu
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"

name=velquorpc
if [ "${VELQUOR_E2E_PHASE:-outer}" = outer ]; then
    [ "$(id -u)" = 0 ] || fail "needs root for private namespaces (unshare -n -m -u)"
    for tool in unshare ip ss curl dbus-daemon avahi-daemon avahi-resolve hostname; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool (packages avahi-daemon avahi-utils dbus)"
    done
    VELQUOR_E2E_PHASE=inner
    export VELQUOR_E2E_PHASE
    # Inside a chroot whose root is no mount point (a fresh build root, say) unshare cannot make
    # the mounts private; they stay as they are and the mount below checks that it cannot leak.
    propagation=private
    mountpoint -q / || propagation=unchanged
    exec unshare -n -m -u --propagation "$propagation" sh "$0" "$exe"
fi
e2e_lan_address 192.168.1.5/24
hostname "$name"
e2e_begin
# The daemon keeps its pid file and socket in /run/avahi-daemon: a private one, so that a daemon
# of the machine's (or of a parallel run) is neither seen nor disturbed.
mkdir -p /run/avahi-daemon
case "$(findmnt -no PROPAGATION -T /run/avahi-daemon)" in
    *shared*) fail "the mount holding /run/avahi-daemon is shared and cannot be made private here" ;;
esac
mount -t tmpfs -o mode=0755 tmpfs /run/avahi-daemon

cat >"$E2E_WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$E2E_WORK/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$E2E_WORK/bus.conf" --nofork --nopidfile 2>"$E2E_WORK/bus.err" &
bus_pid=$!
e2e_on_exit "kill $bus_pid"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$E2E_WORK/system_bus
export DBUS_SYSTEM_BUS_ADDRESS
bus_up() { [ -S "$E2E_WORK/system_bus" ]; }
wait_for "the private system bus" 100 bus_up

e2e_start_xvfb

# No daemon on the bus: one line says why, the URL is the IP one only, and the server serves.
e2e_start_program "$exe" /noqr
printed() { grep -q "on your phone" "$E2E_WORK/program.out"; }
wait_for "the URL on stdout" 100 printed
told() { grep -q "no .local name" "$E2E_WORK/program.err"; }
wait_for "the line on stderr" 100 told
lines=$(grep -c "local name" "$E2E_WORK/program.err" || true)
[ "$lines" = 1 ] || fail "stderr has $lines lines about the name: $(cat "$E2E_WORK/program.err")"
grep -q "avahi-daemon is not running" "$E2E_WORK/program.err" ||
    fail "stderr does not say that avahi-daemon is not running: $(cat "$E2E_WORK/program.err")"
! grep -q "\.local" "$E2E_WORK/program.out" ||
    fail "stdout offers a .local address without a daemon: $(cat "$E2E_WORK/program.out")"
status=$(curl -s -o /dev/null -w "%{http_code}" "http://192.168.1.5:$E2E_PORT/pos.api")
[ "$status" = 200 ] || fail "without a daemon /pos.api answered $status"
kill "$E2E_PID"
wait "$E2E_PID" || true
echo "ok: without avahi-daemon one line says why: $(grep "local name" "$E2E_WORK/program.err")"

cat >"$E2E_WORK/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=v0
enable-dbus=yes
[publish]
publish-addresses=yes
CONF
avahi-daemon --file="$E2E_WORK/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
    --no-proc-title >"$E2E_WORK/avahi.log" 2>&1 &
avahi_pid=$!
e2e_on_exit "kill $avahi_pid"
avahi_up() {
    kill -0 "$avahi_pid" 2>/dev/null || fail "avahi-daemon ended: $(cat "$E2E_WORK/avahi.log")"
    grep -q "Server startup complete" "$E2E_WORK/avahi.log"
}
wait_for "avahi-daemon to publish its name" 300 avahi_up

resolved=$(avahi-resolve -4 -n "$name.local" 2>&1) || fail "avahi-resolve failed: $resolved"
[ "$(printf '%s' "$resolved" | awk '{print $2}')" = 192.168.1.5 ] ||
    fail "$name.local resolves to '$resolved', not 192.168.1.5"
echo "ok: $name.local resolves to 192.168.1.5 through avahi-daemon"

# Another start, now with the daemon (its stdout and stderr files start afresh).
e2e_start_program "$exe" /noqr
local_url="http://$name.local:$E2E_PORT/"
offered() { grep -qF "Or open $local_url " "$E2E_WORK/program.out"; }
wait_for "stdout to offer $local_url" 100 offered
grep -qF "Open http://192.168.1.5:$E2E_PORT/ on your phone" "$E2E_WORK/program.out" ||
    fail "stdout no longer offers the IP address first: $(cat "$E2E_WORK/program.out")"
! grep -q "local name" "$E2E_WORK/program.err" ||
    fail "stderr complains with the daemon running: $(cat "$E2E_WORK/program.err")"
echo "ok: stdout offers $local_url beside the IP address"

# As a phone that saved the page under the name: the name leads to the namespace's address.
at_name() {
    curl -s --resolve "$name.local:$E2E_PORT:192.168.1.5" "$@"
}
index=$(dirname "$exe")/index.html
[ -f "$index" ] || fail "no index.html beside the program to compare the page with"
at_name -f "$local_url" | cmp -s - "$index" || fail "$local_url is not index.html"
# Input under the name, as the page itself sends it (same origin), in any letter case and with
# the trailing dot of a fully qualified name; a name that is not this computer's is refused.
for host in "$name.local:$E2E_PORT" "$(echo "$name" | tr a-z A-Z).Local:$E2E_PORT" \
    "$name.local.:$E2E_PORT"; do
    status=$(at_name -o /dev/null -w "%{http_code}" -H "Host: $host" \
        -H "Origin: http://$host" "${local_url}pos.api")
    [ "$status" = 200 ] || fail "/pos.api under Host $host answered $status"
done
status=$(at_name -o /dev/null -w "%{http_code}" -H "Host: other.local:$E2E_PORT" \
    "${local_url}pos.api")
[ "$status" = 403 ] || fail "/pos.api under Host other.local answered $status"
echo "ok: the page and input requests are served under Host $name.local; other.local is refused"
