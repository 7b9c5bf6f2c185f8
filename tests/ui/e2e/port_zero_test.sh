#!/bin/sh
# "/port=0": the program listens on a port the system picks, and what it shows names that port,
# not 0: the URL on stdout, the URL in the QR window (read back from its symbol on the screen)
# and the requests it serves there. Runs on a private Xvfb inside a private network namespace
# whose veth interface carries 192.168.1.5, so that the URL has a private address.
# Usage: port_zero_test.sh VELQUOR_EXECUTABLE   (as root: it needs unshare -n)
set -eu
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../../support
. "$support/e2e.sh"

if [ "${VELQUOR_E2E_PHASE:-outer}" = outer ]; then
    [ "$(id -u)" = 0 ] || fail "needs root for a private network namespace (unshare -n)"
    for tool in unshare ip ss xwininfo import zbarimg curl; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool"
    done
    VELQUOR_E2E_PHASE=net
    export VELQUOR_E2E_PHASE
    exec unshare -n sh "$0" "$exe"
fi
e2e_lan_address 192.168.1.5/24

e2e_begin
e2e_start_xvfb
e2e_start_program "$exe" /debug
[ "$E2E_PORT" -gt 0 ] || fail "the program listens on port '$E2E_PORT'"
url="http://192.168.1.5:$E2E_PORT/"

# The hint follows the start at once, in one write.
printed() { grep -q . "$E2E_WORK/program.out"; }
wait_for "the URL on stdout" 100 printed
grep -qF "Open $url " "$E2E_WORK/program.out" ||
    fail "stdout does not name $url: $(head -n 1 "$E2E_WORK/program.out")"
status=$(curl -s -o /dev/null -w "%{http_code}" "${url}pos.api")
[ "$status" = 200 ] || fail "${url}pos.api answered $status"
echo "ok: listens on $E2E_PORT and stdout names $url"

# The QR window: a top-level window of class velquor named exactly "Velquor" (the main window's
# title carries the address).
qr_window() { xwininfo -root -children | awk '/"Velquor": \("velquor"/ {print $1; exit}'; }
qr_shown() {
    _id=$(qr_window)
    [ -n "$_id" ] && xwininfo -id "$_id" 2>/dev/null | grep -q 'Map State: IsViewable'
}
wait_for "the QR window" 100 qr_shown
# The window shows itself before its symbol is painted: read the screen until the symbol scans.
scans_to_url() {
    import -window "$(qr_window)" "$E2E_WORK/qr.png" 2>/dev/null || return 1
    decoded=$(zbarimg -q --raw "$E2E_WORK/qr.png" 2>/dev/null || true)
    [ "$decoded" = "$url" ]
}
wait_for "the QR window's symbol to scan to $url" 100 scans_to_url
echo "ok: the QR window's symbol scans to $url"
