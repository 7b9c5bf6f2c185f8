#!/bin/bash
# The pairing key end to end, on Xvfb with a tray host, inside a private network namespace whose
# veth interface carries 192.168.1.5. A first start (no settings file) puts a key in the URL on
# stdout and in the QR window's symbol; requests without it are refused, with it served, typing
# too. The page, which anyone may load, leaves the QR window up; the first request with the key
# closes it. The key is kept in the settings file, which only its owner may read. The tray
# menu's "New pairing key" and "Require pairing key" change what the visible QR window shows at
# once. A later start keeps pairing as it was left, with the same key.
# Usage: pairing_test.sh VELQUOR_EXECUTABLE   (as root: it needs unshare -n)
set -euo pipefail
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../../support
. "$support/e2e.sh"
. "$here/tray_windows.sh"

if [ "${VELQUOR_E2E_PHASE:-outer}" = outer ]; then
    [ "$(id -u)" = 0 ] || fail "needs root for a private network namespace (unshare -n)"
    for tool in unshare ip ss trayer xdotool xwininfo xprop import zbarimg curl stat; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool"
    done
    VELQUOR_E2E_PHASE=net exec unshare -n "$0" "$exe"
fi
e2e_lan_address 192.168.1.5/24

e2e_begin
e2e_start_xvfb
settings="$XDG_CONFIG_HOME/velquor/velquor.conf"

start_trayer --edge top --align right --widthtype request --height 24 --SetDockType true
docked() { [ -n "$(tray_icon)" ]; }
# The symbol is painted after the window shows, and again after each change: read the window
# until it scans to what is expected.
expected_scan=""
scans_to_expected() {
    # Without a window import would wait for the user to click one.
    _id=$(qr_window)
    [ -n "$_id" ] || return 1
    import -window "$_id" "$E2E_WORK/qr.png" 2>/dev/null || return 1
    decoded=$(zbarimg -q --raw "$E2E_WORK/qr.png" 2>/dev/null || true)
    [ "$decoded" = "$expected_scan" ]
}
wait_for_scan() {
    expected_scan=$1
    wait_for "the QR window's symbol to scan to $1 (last read: '${decoded:-}')" 150 \
        scans_to_expected
}
stored_key() { sed -n 's/^pairing-key=//p' "$settings" 2>/dev/null; }
status_of() {  # PATH [KEY|"" --no-key-header]: the status and the refusal's reason, "403 pairing-key"
    _curl=curl
    if [ "${3:-}" = --no-key-header ]; then
        set -- "$1"
        _curl="command curl"
    elif [ $# -gt 1 ]; then
        set -- "$1" -H "X-Velquor-Key: $2"
    fi
    _path=$1
    shift
    $_curl -s -o /dev/null -D "$E2E_WORK/head" "$@" "$base$_path" >/dev/null
    _code=$(awk 'NR == 1 {print $2}' "$E2E_WORK/head")
    _reason=$(tr -d '\r' <"$E2E_WORK/head" | awk -F': ' 'tolower($1) == "x-velquor-reason" {print $2}')
    echo "$_code${_reason:+ $_reason}"
}
expect_status() {  # WANT PATH [KEY]
    _want=$1
    shift
    _got=$(status_of "$@")
    [ "$_got" = "$_want" ] || fail "$1 ${2:+with key '$2' }answered '$_got', not '$_want'"
}
menu_open() {
    for _id in $(xwininfo -root -children | awk '/\("velquor"/ {print $1}'); do
        [ "$_id" = "$(qr_window)" ] && continue
        viewable "$_id" && return 0
    done
    return 1
}
menu_closed() { ! menu_open; }
choose_from_tray_menu() {  # the item's mnemonic
    read -r _x _y _w _h < <(xwininfo -id "$(tray_icon)" | awk '/Absolute upper-left X/ {x=$NF}
        /Absolute upper-left Y/ {y=$NF} /^  Width/ {w=$NF} /^  Height/ {h=$NF}
        END {print x, y, w, h}')
    xdotool mousemove $((_x + _w / 2)) $((_y + _h / 2)) click 3
    wait_for "the tray menu" 150 menu_open
    xdotool key "$1"
    wait_for "the tray menu to close" 150 menu_closed
}

# --- A first start: the key in the URL on stdout and in the QR window. ---
rm -f "$settings"
e2e_start_program "$exe"
pid=$E2E_PID
base="http://192.168.1.5:$E2E_PORT/"
printed() { grep -q "^Open " "$E2E_WORK/program.out"; }
wait_for "the URL on stdout" 100 printed
url=$(sed -n 's/^Open \([^ ]*\) on your phone.*/\1/p' "$E2E_WORK/program.out")
key=${url#"${base}#k="}
[ "$url" = "$base#k=$key" ] || fail "stdout names '$url', not $base with a key: $(cat "$E2E_WORK/program.out")"
[[ "$key" =~ ^[A-Za-z0-9_-]{22}$ ]] || fail "the key '$key' is not 22 characters of base64url"
grep -q '█' "$E2E_WORK/program.out" || fail "no QR code in half blocks on stdout"
wait_for "the QR window" 300 qr_shown
wait_for_scan "$url"
echo "ok: stdout and the QR window's symbol carry the key: $url"

# --- Requests: the key in its header, nowhere else. ---
expect_status "403 pairing-key" pos.api
expect_status "403 pairing-key" "move.api?x=1&y=1" "${key%?}"
expect_status "403 pairing-key" "move.api?x=1&y=1" "${key}A"
expect_status "403 pairing-key" "key.api?k=Enter"
# Anyone on the network may load the page; the one who still has to scan keeps the window.
expect_status "200" ""
qr_shown || fail "the page without a key closed the QR window"
expect_status "200" pos.api "$key"
qr_gone() { ! qr_shown; }
wait_for "the first request with the key to close the QR window" 150 qr_gone
expect_status "200" "move.api?x=1&y=1" "$key"
expect_status "200" "key.api?k=Enter" "$key"
expect_status "403 header-missing" pos.api "" --no-key-header
echo "ok: without the key or with a wrong one 403 pairing-key; with it 200, typing too;" \
    "the page leaves the QR window up, the first keyed request closes it"

# A second start hands over and the window comes back: the tray menu's steps below watch it.
show_qr_again() {
    "$exe" || fail "a second start failed"
    wait_for "the QR window again" 300 qr_shown
}
show_qr_again

# --- The settings file: the key and the choice, for the owner only. ---
[ "$(stat -c %a "$settings")" = 600 ] || fail "the settings file has mode $(stat -c %a "$settings")"
[ "$(stat -c %a "$(dirname "$settings")")" = 700 ] ||
    fail "the settings folder has mode $(stat -c %a "$(dirname "$settings")")"
[ "$(stored_key)" = "$key" ] || fail "the settings file keeps '$(stored_key)', not the key"
grep -qx "pairing=on" "$settings" || fail "the settings file does not keep pairing on"
echo "ok: the settings file keeps the key and the choice, mode 600 in a 700 folder"

# --- The tray menu: a new key, then pairing off and on; the QR window follows each. ---
wait_for "the tray icon to dock" 300 docked
choose_from_tray_menu n
key_changed() { [ -n "$(stored_key)" ] && [ "$(stored_key)" != "$key" ]; }
wait_for "a new key in the settings file" 150 key_changed
new_key=$(stored_key)
wait_for_scan "$base#k=$new_key"
expect_status "403 pairing-key" pos.api "$key"
expect_status "200" pos.api "$new_key"
show_qr_again
echo "ok: \"New pairing key\" replaces the key; the QR window shows the new one"

choose_from_tray_menu p
wait_for_scan "$base"
expect_status "200" pos.api
expect_status "403 pairing-off" "key.api?k=Enter" "$new_key"
grep -qx "pairing=off" "$settings" || fail "the settings file does not keep pairing off"
choose_from_tray_menu p
wait_for_scan "$base#k=$new_key"
expect_status "403 pairing-key" pos.api
echo "ok: \"Require pairing key\" turns pairing off and on again with the same key"

kill "$pid"
wait "$pid" || true

# --- A later start keeps pairing on, with the same key. ---
e2e_start_program "$exe"
base="http://192.168.1.5:$E2E_PORT/"
wait_for "the URL on stdout" 100 printed
grep -qF "Open $base#k=$new_key " "$E2E_WORK/program.out" ||
    fail "after a restart stdout names: $(head -n 1 "$E2E_WORK/program.out")"
expect_status "403 pairing-key" pos.api
expect_status "200" pos.api "$new_key"
# The page itself is open to all: a phone must load it to read the key from its address.
expect_status "200" ""
echo "ok: a later start keeps pairing on with the same key; the page needs no key"
