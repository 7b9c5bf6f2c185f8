#!/bin/bash
# The tray program end to end, as a user meets it: on Xvfb with a tray host (trayer), inside a
# private network namespace whose veth interface carries 192.168.1.5. The tray icon docks, the
# QR window shows up about two seconds after the start at the bottom-right corner and its
# screenshot scans to the URL; "/qr.api" hides, shows and resizes it, "/" closes it, a tray
# click brings it back, "&Exit" from the tray menu ends the program with 0. A port that is
# already taken gives the error box "エラー", and the program ends with 1 once it is dismissed.
# Usage: tray_program_test.sh VELQUOR_EXECUTABLE   (as root: it needs unshare -n)
set -euo pipefail
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../support/e2e.sh"

case "${VELQUOR_E2E_PHASE:-outer}" in
outer)
    [ "$(id -u)" = 0 ] || fail "needs root for a private network namespace (unshare -n)"
    for tool in unshare ip ss trayer xdotool xwininfo import zbarimg curl python3; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool"
    done
    VELQUOR_E2E_PHASE=net exec unshare -n "$0" "$exe"
    ;;
net) ;;
*) fail "unknown phase" ;;
esac
e2e_lan_address 192.168.1.5/24

e2e_begin
e2e_start_xvfb
# The QR window: a top-level window of class velquor named exactly "Velquor" (the tray icon has
# the same name but lives inside trayer's panel; the main window's title carries the address).
qr_window() { xwininfo -root -children | awk '/"Velquor": \("velquor"/ {print $1; exit}'; }
viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
qr_shown() { viewable "$(qr_window)"; }
qr_hidden() { ! qr_shown; }
geometry_of() {  # prints "X Y W H" of a window, frame excluded (there is no window manager)
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}
screen_size() { xwininfo -root | awk '/^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print w, h}'; }

trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >"$E2E_WORK/trayer.log" 2>&1 &
e2e_on_exit "kill $!"
panel() { xwininfo -root -children | awk '/"panel": \("panel" "trayer"\)/ {print $1; exit}'; }
has_panel() { [ -n "$(panel)" ]; }
wait_for "trayer's panel" 100 has_panel

# --- Start: URL on stdout, tray icon docked, QR window two seconds later in the corner. ---
e2e_start_program "$exe"
pid=$E2E_PID
url="http://192.168.1.5:$E2E_PORT/"
answers() { curl -s -o /dev/null "${url}pos.api"; }
wait_for "the server" 100 answers
out="$E2E_WORK/program.out"
grep -qF "Open $url" "$out" || fail "stdout does not name $url: $(cat "$out")"
# The terminal copy of the symbol: half blocks, 31 modules wide for this URL.
grep -q '█' "$out" || fail "no QR code in half blocks on stdout"

docked() { xwininfo -tree -id "$(panel)" | grep -q '"Velquor": ("velquor" "Velquor")'; }
wait_for "the tray icon to dock" 100 docked
echo "ok: started, URL on stdout, tray icon docked"

wait_for "the QR window" 100 qr_shown
read -r sw sh < <(screen_size)
read -r x y w h < <(geometry_of "$(qr_window)")
[ "$w $h" = "203 201" ] || fail "QR window is ${w}x$h, not 203x201"
[ "$x $y" = "$((sw - w)) $((sh - h))" ] || fail "QR window at $x,$y, not in the corner of ${sw}x$sh"
import -window root "$E2E_WORK/shot.png"
decoded=$(zbarimg -q --raw "$E2E_WORK/shot.png" 2>/dev/null || true)
[ "$decoded" = "$url" ] || fail "the screen's QR code reads '$decoded', not $url"
echo "ok: QR window at the bottom-right corner ($x,$y ${w}x$h) scans to $url"

# --- Requests: hide, show with a new size, close by the start page. ---
curl -sf "${url}qr.api?v=0" >/dev/null || fail "qr.api?v=0 failed"
wait_for "qr.api?v=0 to hide the window" 50 qr_hidden
# A size beyond any screen is cut to the work area (the whole screen without a panel manager).
curl -sf "${url}qr.api?width=2147483647&height=2147483647" >/dev/null || fail "huge qr.api failed"
wait_for "a huge qr.api to show the window" 50 qr_shown
read -r x y w h < <(geometry_of "$(qr_window)")
[ "$x $y $w $h" = "0 0 $sw $sh" ] || fail "after a huge qr.api the window is at $x,$y ${w}x$h"
# The window keeps the size it was last given: the next request makes it small again.
curl -sf "${url}qr.api?width=260&height=300" >/dev/null || fail "qr.api (show) failed"
wait_for "qr.api to show the window" 50 qr_shown
read -r x y w h < <(geometry_of "$(qr_window)")
[ "$x $y $w $h" = "$((sw - 260)) $((sh - 300)) 260 300" ] ||
    fail "after qr.api the window is at $x,$y ${w}x$h"
curl -s -o /dev/null "$url"
wait_for "the start page to close the window" 50 qr_hidden
echo "ok: qr.api hides and shows with a new size, a huge one fits the screen; / closes the window"

# --- Tray: a left click shows the window; the menu's "&Exit" ends the program with 0. ---
read -r ix iy iw ih < <(geometry_of "$(xwininfo -tree -id "$(panel)" |
    awk '/"Velquor": \("velquor"/ {print $1; exit}')")
cx=$((ix + iw / 2))
cy=$((iy + ih / 2))
xdotool mousemove "$cx" "$cy" click 1
wait_for "a tray click to show the window" 50 qr_shown
echo "ok: a left click on the tray icon shows the QR window"

menu_open() {
    xwininfo -root -children | grep -v '"Velquor"' | grep -q 'velquor' &&
        for id in $(xwininfo -root -children | awk '/\("velquor"/ {print $1}'); do
            [ "$id" = "$(qr_window)" ] && continue
            viewable "$id" && return 0
        done
    return 1
}
xdotool mousemove "$cx" "$cy" click 3
wait_for "the tray menu" 50 menu_open
xdotool key e
exited() { ! kill -0 "$pid" 2>/dev/null; }
wait_for "&Exit to end the program" 100 exited
set +e
wait "$pid"
code=$?
set -e
[ "$code" -eq 0 ] || fail "&Exit ended the program with $code"
echo "ok: &Exit from the tray menu ends the program with 0"

# --- A taken port: the error box, then exit code 1, and no QR window. ---
# A listener that holds a port the system picked for it.
python3 -c "import socket, time
s = socket.socket(); s.bind(('0.0.0.0', 0)); s.listen(); time.sleep(120)" &
holder=$!
e2e_on_exit "kill $holder"
held() { taken=$(listening_port "$holder"); [ -n "$taken" ]; }
wait_for "the port to be held" 50 held
"$exe" "/port=$taken" >"$E2E_WORK/out2" 2>"$E2E_WORK/err2" &
pid=$!
e2e_on_exit "kill $pid"
error_box() { xdotool search --name 'エラー' 2>/dev/null | head -n 1; }
has_error_box() { [ -n "$(error_box)" ] && viewable "$(error_box)"; }
wait_for "the error box" 100 has_error_box
qr_hidden || fail "a QR window is shown beside the error box"
# Without a window manager the keyboard follows the pointer: put it on the box, press Return.
read -r bx by bw bh < <(geometry_of "$(error_box)")
[ "$bx $by" = "$(((sw - bw) / 2)) $(((sh - bh) / 2))" ] ||
    fail "the error box is at $bx,$by, not centred on the ${sw}x$sh screen"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
xdotool key Return
wait_for "the program to end after the error box" 100 exited
set +e
wait "$pid"
code=$?
set -e
[ "$code" -eq 1 ] || fail "after a failed start the exit code is $code, not 1"
echo "ok: a taken port shows the error box and ends with 1"
