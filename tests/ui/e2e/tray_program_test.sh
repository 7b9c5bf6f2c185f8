#!/bin/bash
# The tray program end to end, as a user meets it: on Xvfb with a tray host (trayer), inside a
# private network namespace whose veth interface carries 192.168.1.5. The tray icon docks, the
# QR window shows up about two seconds after the start at the bottom-right corner of the work
# area and its screenshot scans to the URL; "/qr.api" hides, shows and resizes it, "/" closes
# it, a left button released over the tray icon brings it back (a press that is released off
# the icon does nothing), a right release opens the menu, and "&Exit" from it ends the program
# with 0. A port that is already taken gives the error box "エラー" at the centre of the screen,
# and the program ends with 1 once it is dismissed.
# With "openbox" the same runs under that window manager with trayer as a 24-pixel panel that
# reserves the bottom of the screen: every window then has a frame, which the manager adds only
# after the window is mapped, and the work area is smaller than the screen.
# Usage: tray_program_test.sh VELQUOR_EXECUTABLE [openbox]   (as root: it needs unshare -n)
set -euo pipefail
exe=$(readlink -f "$1")
wm=${2:-none}
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../../support
. "$support/e2e.sh"
. "$here/tray_windows.sh"

case "${VELQUOR_E2E_PHASE:-outer}" in
outer)
    [ "$(id -u)" = 0 ] || fail "needs root for a private network namespace (unshare -n)"
    tools="unshare ip ss trayer xdotool xwininfo xprop import zbarimg curl python3"
    case "$wm" in
    none) ;;
    openbox) tools="$tools openbox" ;;
    *) fail "unknown window manager: $wm" ;;
    esac
    for tool in $tools; do
        command -v "$tool" >/dev/null || fail "missing tool: $tool"
    done
    VELQUOR_E2E_PHASE=net exec unshare -n "$0" "$exe" "$wm"
    ;;
net) ;;
*) fail "unknown phase" ;;
esac
e2e_lan_address 192.168.1.5/24

e2e_begin
e2e_start_xvfb
qr_hidden() { ! qr_shown; }
geometry_of() {  # prints "X Y W H" of a window, frame excluded
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}
frame_of() {  # prints "X Y W H" of a window with the frame that the window manager gave it
    read -r _x _y _w _h < <(geometry_of "$1")
    # left, right, top, bottom; nothing without a window manager
    read -r _l _r _t _b < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        awk -F' = ' 'NF == 2 {gsub(/,/, "", $2); e = $2} END {print (e == "" ? "0 0 0 0" : e)}')
    echo "$((_x - _l)) $((_y - _t)) $((_w + _l + _r)) $((_h + _t + _b))"
}
screen_size() { xwininfo -root | awk '/^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print w, h}'; }
work_area() {  # prints "X Y W H": what a window manager reserves none of, else the screen
    xprop -root _NET_WORKAREA | awk -F' = ' -v screen="$(screen_size)" '
        NF == 2 {split($2, a, ", "); w = a[1] " " a[2] " " a[3] " " a[4]}
        END {print (w == "" ? "0 0 " screen : w)}'
}

if [ "$wm" = openbox ]; then
    # A bottom panel that reserves its 24 pixels: the work area ends above it. It is up before
    # openbox starts, which then manages it with the windows it finds: a panel mapped while
    # openbox was still starting was left unmanaged now and then, its strut never counted.
    start_trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
        --SetPartialStrut true
    openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
    openbox_pid=$!
    e2e_on_exit "kill $openbox_pid"
    wm_running() {
        kill -0 "$openbox_pid" 2>/dev/null || fail "openbox ended: $(cat "$E2E_WORK/openbox.log")"
        xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
    }
    wait_for "openbox" 300 wm_running
else
    start_trayer --edge top --align right --widthtype request --height 24 --SetDockType true
fi
read -r sw sh < <(screen_size)
if [ "$wm" = openbox ]; then
    reserved() { [ "$(work_area)" = "0 0 $sw $((sh - 24))" ]; }
    if ! (wait_for "" 300 reserved) 2>/dev/null; then
        fail "timed out waiting for the panel to reserve the bottom of the screen:" \
            "work area $(work_area) on a screen of $sw x $sh;" \
            "panel: $(xprop -id "$(panel)" _NET_WM_STRUT_PARTIAL _NET_WM_STRUT _NET_WM_WINDOW_TYPE 2>&1 | tr '\n' ' ');" \
            "$(xprop -root _NET_CLIENT_LIST);" \
            "openbox said: $(cat "$E2E_WORK/openbox.log"); trayer said: $(cat "$E2E_WORK/trayer.log")"
    fi
fi
read -r wx wy ww wh < <(work_area)
in_corner() {  # X Y W H: lies in the work area's bottom-right corner
    [ "$1 $2" = "$((wx + ww - $3)) $((wy + wh - $4))" ]
}

# --- Start: URL on stdout, tray icon docked, QR window two seconds later in the corner. ---
e2e_start_program "$exe"
pid=$E2E_PID
url="http://192.168.1.5:$E2E_PORT/"
answers() { curl -s -o /dev/null "${url}pos.api"; }
wait_for "the server" 300 answers
out="$E2E_WORK/program.out"
grep -qF "Open $url" "$out" || fail "stdout does not name $url: $(cat "$out")"
# The terminal copy of the symbol: half blocks, 31 modules wide for this URL.
grep -q '█' "$out" || fail "no QR code in half blocks on stdout"

docked() { xwininfo -tree -id "$(panel)" | grep -q '"Velquor": ("velquor" "Velquor")'; }
wait_for "the tray icon to dock" 300 docked
echo "ok: started, URL on stdout, tray icon docked"

wait_for "the QR window" 300 qr_shown
read -r x y w h < <(geometry_of "$(qr_window)")
[ "$w $h" = "203 201" ] || fail "QR window is ${w}x$h, not 203x201"
# A window manager frames the window after it is mapped: the first show must still end up with
# its frame in the corner, not pushed past the work area's edges by the frame's size.
qr_frame_in_corner() { in_corner $(frame_of "$(qr_window)"); }
wait_for "the QR window's frame in the work area's corner" 150 qr_frame_in_corner
read -r fx fy fw fh < <(frame_of "$(qr_window)")
import -window root "$E2E_WORK/shot.png"
decoded=$(zbarimg -q --raw "$E2E_WORK/shot.png" 2>/dev/null || true)
[ "$decoded" = "$url" ] || fail "the screen's QR code reads '$decoded', not $url"
echo "ok: QR window at the work area's bottom-right corner ($fx,$fy ${fw}x$fh) scans to $url"

# --- Requests: hide, show with a new size, close by the start page. ---
curl -sf "${url}qr.api?v=0" >/dev/null || fail "qr.api?v=0 failed"
wait_for "qr.api?v=0 to hide the window" 150 qr_hidden
# A size beyond any screen is cut to the work area, frame included.
curl -sf "${url}qr.api?width=2147483647&height=2147483647" >/dev/null || fail "huge qr.api failed"
wait_for "a huge qr.api to show the window" 150 qr_shown
fills_work_area() { [ "$(frame_of "$(qr_window)")" = "$wx $wy $ww $wh" ]; }
wait_for "a huge qr.api to fill the work area ($wx $wy $ww $wh)" 150 fills_work_area
# The window keeps the size it was last given: the next request makes it small again.
curl -sf "${url}qr.api?width=260&height=300" >/dev/null || fail "qr.api (show) failed"
wait_for "qr.api to show the window" 150 qr_shown
small_in_corner() {
    read -r x y w h < <(frame_of "$(qr_window)")
    [ "$w $h" = "260 300" ] && in_corner "$x" "$y" "$w" "$h"
}
wait_for "qr.api's 260x300 in the corner" 150 small_in_corner
curl -s -o /dev/null "$url"
wait_for "the start page to close the window" 150 qr_hidden
echo "ok: qr.api hides and shows with a new size, a huge one fits the work area; / closes it"

# --- Tray: buttons act when released over the icon; the menu's "&Exit" ends with 0. ---
read -r ix iy iw ih < <(geometry_of "$(tray_icon)")
cx=$((ix + iw / 2))
cy=$((iy + ih / 2))
away_x=$((sw / 2))
away_y=$((sh / 2))
menu_open() {
    for id in $(xwininfo -root -children | awk '/\("velquor"/ {print $1}'); do
        [ "$id" = "$(qr_window)" ] && continue
        viewable "$id" && return 0
    done
    return 1
}
menu_closed() { ! menu_open; }
# A left press on the icon released elsewhere does nothing. The right click after it is seen
# only once the program has handled everything before it, so the window must be hidden then.
xdotool mousemove "$cx" "$cy" mousedown 1 mousemove "$away_x" "$away_y" mouseup 1
xdotool mousemove "$cx" "$cy" mousedown 3
xdotool mouseup 3
wait_for "a right release on the tray icon to open the menu" 150 menu_open
qr_hidden || fail "a left press on the tray icon showed the QR window before any release"
xdotool key Escape
wait_for "Escape to close the tray menu" 150 menu_closed
# Likewise a right press released elsewhere opens no menu; the left click after it shows the
# QR window, and then no menu may be open.
xdotool mousemove "$cx" "$cy" mousedown 3 mousemove "$away_x" "$away_y" mouseup 3
xdotool mousemove "$cx" "$cy" mousedown 1
xdotool mouseup 1
wait_for "a left release on the tray icon to show the window" 150 qr_shown
menu_closed || fail "a right press on the tray icon opened the menu before any release"
echo "ok: the tray icon acts on release: left shows the QR window, right opens the menu"

xdotool mousemove "$cx" "$cy" click 3
wait_for "the tray menu" 150 menu_open
xdotool key e
exited() { ! kill -0 "$pid" 2>/dev/null; }
wait_for "&Exit to end the program" 300 exited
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
wait_for "the port to be held" 150 held
"$exe" "/port=$taken" >"$E2E_WORK/out2" 2>"$E2E_WORK/err2" &
pid=$!
e2e_on_exit "kill $pid"
error_box() { xdotool search --name 'エラー' 2>/dev/null | head -n 1; }
has_error_box() { [ -n "$(error_box)" ] && viewable "$(error_box)"; }
wait_for "the error box" 300 has_error_box
qr_hidden || fail "a QR window is shown beside the error box"
# Centred on the screen, not on the work area, frame included.
box_centred() {
    read -r bx by bw bh < <(frame_of "$(error_box)")
    [ "$bx $by" = "$(((sw - bw) / 2)) $(((sh - bh) / 2))" ]
}
wait_for "the error box at the centre of the ${sw}x$sh screen" 150 box_centred
# Without a window manager the keyboard follows the pointer: put it on the box, press Return.
read -r bx by bw bh < <(geometry_of "$(error_box)")
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
xdotool key Return
wait_for "the program to end after the error box" 300 exited
set +e
wait "$pid"
code=$?
set -e
[ "$code" -eq 1 ] || fail "after a failed start the exit code is $code, not 1"
echo "ok: a taken port shows the error box and ends with 1"
