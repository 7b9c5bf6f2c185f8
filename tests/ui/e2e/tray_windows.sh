# The program's windows as an X client finds them under trayer (bash; source it after e2e.sh).

# trayer's panel, and the tray icon: a window of class velquor named "Velquor" inside it.
panel() { xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {print $1; exit}'; }
has_panel() { [ -n "$(panel)" ]; }
# trayer, the tests' tray host, with ARGS until its panel shows. It is not the program under test:
# one that ends or stalls before its panel shows (seen once in a brand-new root, leaving no word
# why) is started once more, and what it said goes to stderr.
start_trayer() {
    for _try in 1 2; do
        trayer "$@" >"$E2E_WORK/trayer.log" 2>&1 &
        _trayer=$!
        e2e_on_exit "kill $_trayer"
        _i=0
        while [ "$_i" -lt 300 ] && kill -0 "$_trayer" 2>/dev/null; do
            has_panel && return 0
            _i=$((_i + 1))
            sleep 0.1
        done
        echo "trayer showed no panel (try $_try): $(cat "$E2E_WORK/trayer.log")" >&2
        kill "$_trayer" 2>/dev/null || true
    done
    fail "trayer showed no panel"
}
tray_icon() { xwininfo -tree -id "$(panel)" | awk '/"Velquor": \("velquor"/ {print $1; exit}'; }
# The QR window: the tool window (a utility window to the window manager) of class velquor named
# exactly "Velquor"; the tray icon and the tray menu carry that name too. A window manager puts
# it inside a frame of its own.
qr_window() {
    for _id in $(xwininfo -root -tree | awk '/"Velquor": \("velquor"/ {print $1}'); do
        xprop -id "$_id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_UTILITY &&
            echo "$_id" && return 0
    done
    return 0
}
viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
qr_shown() { viewable "$(qr_window)"; }
