#!/bin/sh
# The real program on a real headless sway, a wlroots compositor whose portal offers no remote
# desktop: the backend it chooses (a remote desktop portal on the bus wins; else the compositor's
# virtual pointer and keyboard, also when a portal names a remote desktop it cannot make here), the request table with typing (the program paired) as a native Wayland window sees
# it, any character typed through a keymap of the program's own with a US layout, a held button
# let go when the program is stopped, and sway killed under the program (one line, exit 1).
# Run under dbus-run-session. Usage: sway_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
. "$here/session.sh"
. "$here/portal_requests.sh"
e2e_begin
wl_begin sway
wl_start_sway

virtual_path="input path: the compositor's virtual pointer and keyboard (zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1;"
logged_path() { sed -n 's/.*\(input path: .*\)/\1/p' "$E2E_WORK/program.err"; }
path_logged() { [ -n "$(logged_path)" ]; }
stop_program() {
    kill "$E2E_PID"
    wait "$E2E_PID" || true
}

# A remote desktop portal on the bus comes first (a stand-in that takes every session). Before
# the observer, whose toolkit would make the bus start the installed portal.
"$WL_PYTHON" "$here/busy_portal.py" "$E2E_WORK/portal.log" 2>"$E2E_WORK/portal.err" &
portal=$!
e2e_on_exit "kill $portal; wait $portal"
portal_up() {
    kill -0 "$portal" 2>/dev/null || fail "the stand-in portal ended early: $(cat "$E2E_WORK/portal.err")"
    [ "$(wl_bus_name_pid org.freedesktop.portal.Desktop)" = "$portal" ]
}
wait_for "the stand-in portal on the bus" 300 portal_up
# Its connection's events are logged too (WAYLAND_DEBUG), for the wheel's steps on the wire.
export WAYLAND_DEBUG=client
wl_start_observer
unset WAYLAND_DEBUG
e2e_start_program "$exe" /noqr
wait_for "the program to log its input path" 100 path_logged
case "$(logged_path)" in
    "input path: D-Bus calls"*) ;;
    *) fail "with a remote desktop portal on the bus the program logged [$(logged_path)]" ;;
esac
stop_program
kill "$portal"
wait "$portal" || true
echo "ok: a remote desktop portal on the bus -> the portal"

# A portal that names a remote desktop but makes no session (the real one does so when the backend
# it picked, another desktop's, has none here): the virtual input, saying why.
"$WL_PYTHON" "$here/busy_portal.py" --no-sessions "$E2E_WORK/portal.log" 2>"$E2E_WORK/portal.err" &
portal=$!
e2e_on_exit "kill $portal; wait $portal"
wait_for "the refusing stand-in portal on the bus" 300 portal_up
e2e_start_program "$exe" /noqr
wait_for "the program to log its input path" 100 path_logged
[ "$(logged_path)" = "$virtual_path the portal makes no remote desktop session here: CreateSession: refused), keys by a US layout (the seat has no keyboard)" ] ||
    fail "with a portal that makes no session the program logged [$(logged_path)]"
api_code=$(curl -s -o /dev/null -w '%{http_code}' -H "X-Velquor-Key: none" "http://127.0.0.1:$E2E_PORT/move.api?x=1&y=1")
[ "$api_code" = 200 ] || fail "with the virtual input taken over, move.api answered $api_code"
stop_program
kill "$portal"
wait "$portal" || true
echo "ok: a portal that makes no session -> the virtual input"

# The bus's own portals, which the bus may start: whatever they name, they make no remote desktop
# session on sway, and the virtual input carries the input.
e2e_start_program "$exe" /noqr
wait_for "the program to log its input path" 300 path_logged
case "$(logged_path)" in
    "$virtual_path"*) ;;
    *) fail "with the bus's own portals the program logged [$(logged_path)]" ;;
esac
stop_program
echo "ok: the installed portals -> $(logged_path)"

# No portal at all: the virtual pointer and keyboard, said in the log, and the request table.
wl_start_bare_bus
DBUS_SESSION_BUS_ADDRESS=$WL_BARE_BUS "$exe" /port=0 /noqr /pair \
    >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
E2E_PID=$!
e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
wait_for "the program to listen" 300 _e2e_program_listens
base=http://127.0.0.1:$E2E_PORT
wl_read_pairing_key
wait_for "the program to log its input path" 100 path_logged
[ "$(logged_path)" = "$virtual_path no remote desktop portal), keys by a US layout (the seat has no keyboard)" ] ||
    fail "without a portal the program logged [$(logged_path)]"
echo "ok: $(logged_path)"

# Where the program's tracking starts, the centre (rounded down): Wayland tells no client where
# the pointer is, so the desktop's own pointer is put there first.
swaymsg seat seat0 cursor set 639 399 >/dev/null || fail "swaymsg cannot move sway's pointer"
wait_for "sway's pointer at the centre" 100 _wl_pointer_is "639 399"
# A notch is a discrete step, in a frame of its own.
WL_WHEEL_UP="scroll wheel 0 -1"
WL_WHEEL_DOWN="scroll wheel 0 1"
WL_WHEEL_DOWN_TWICE="scroll wheel 0 2"
WL_HWHEEL_RIGHT="scroll wheel 1 0"
WL_HWHEEL_LEFT_TWICE="scroll wheel -2 0"
# Debian 12's GTK 4.8 reads a horizontal discrete step (wl_pointer.axis_discrete, all that sway
# 1.7 sends) with its sign turned round; the steps on the wire are checked below.
case "$(dpkg-query -W -f='${Version}' libgtk-4-1 2>/dev/null)" in
    4.[0-8].*)
        WL_HWHEEL_RIGHT="scroll wheel -1 0"
        WL_HWHEEL_LEFT_TWICE="scroll wheel 2 0"
        ;;
esac
wheel_from=$(wc -l <"$E2E_WORK/observer.err")
# Nothing skipped: what the US layout lacks comes through a keymap of the program's own, and the
# first character counts as much as the others.
WL_EURO_SKIPPED=0
WL_EURO_TYPED="key a|key eacute|key b|key EuroSign|key U+65E5|key c"
wl_run_request_table

# The wheel's steps as the window's connection got them, "AXIS STEPS" (0 vertical, positive
# toward the user; 1 horizontal, positive to the right): discrete steps, or high-resolution ones
# in 120ths from wl_seat version 8 on. One per notch, each in its own frame.
wire_steps=$(tail -n +"$((wheel_from + 1))" "$E2E_WORK/observer.err" |
    sed -n 's/.*wl_pointer[@#][0-9]*\.axis_discrete(\([01]\), \(-\{0,1\}[0-9]*\)).*/\1 \2/p
            s/.*wl_pointer[@#][0-9]*\.axis_value120(\([01]\), \(-\{0,1\}[0-9]*\)).*/\1 \2 120/p' |
    awk '{ print $1, ($3 == "" ? $2 : $2 / $3) }' | tr '\n' '|')
[ "$wire_steps" = "0 -1|0 1|0 1|0 -1|1 1|1 -1|1 -1|" ] ||
    fail "the window's connection got the wheel steps [$wire_steps]"
echo "ok: the wheel's steps on the wire: $wire_steps"

# A button held when the program is stopped is let go.
api down.api
wait_for "the button to be held" 100 grep -q '^press 1$' "$WL_OBSERVED"
before=$(wl_observed_lines)
kill "$E2E_PID"
set +e
wait "$E2E_PID"
code=$?
set -e
[ "$code" = 0 ] || fail "stopped, the program ended with $code, not 0: $(tail -n 3 "$E2E_WORK/program.err")"
released() { [ "$(_wl_events_since "$before")" = "release 1" ]; }
wait_for "the held button to be let go (the observer got [$(_wl_events_since "$before" | tr '\n' '|')])" 100 released
echo "ok: stopped -> the held button let go, exit 0"

# sway goes away under the program: one line says so, and it ends with 1.
DBUS_SESSION_BUS_ADDRESS=$WL_BARE_BUS e2e_start_program "$exe" /noqr
wait_for "the program to log its input path" 100 path_logged
lines=$(wc -l <"$E2E_WORK/program.err")
kill -KILL "$WL_SWAY_PID"
set +e
wait "$E2E_PID"
code=$?
set -e
gone=$(tail -n +"$((lines + 1))" "$E2E_WORK/program.err")
[ "$code" = 1 ] && [ "$gone" = "velquor: the Wayland compositor is gone" ] ||
    fail "with sway gone the program ended with $code, saying [$gone]"
echo "ok: sway gone -> one line, exit 1"
