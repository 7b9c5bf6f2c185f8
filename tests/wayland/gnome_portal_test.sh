#!/bin/sh
# The real program on a real headless GNOME compositor (mutter) with the real desktop portal:
# the permission dialog is answered through the accessibility bus as a user would, and a
# native Wayland window records what arrives. Covers a refused dialog (error box, exit 1), the
# request table with typing (the program paired, so that it types), and a session that the
# desktop ends (503, then a new one on a second start). Where the portal can remember the choice
# (RemoteDesktop version 2, GNOME 46 on), both ways: unticked, every start asks again; ticked,
# later starts ask nothing and their input arrives.
# Run under dbus-run-session. Usage: gnome_portal_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
. "$here/session.sh"
. "$here/portal_requests.sh"
e2e_begin
wl_begin GNOME
# A settings folder of its own, so that no token of the user's is used or overwritten.
XDG_CONFIG_HOME="$E2E_WORK/config"
export XDG_CONFIG_HOME
wl_start_mutter

# A desktop without the portal and without the virtual input protocols (mutter has neither): on a
# bus that has nothing to start, the error box says what is missing and what to do, and the start
# fails with 1.
wl_start_bare_bus
DBUS_SESSION_BUS_ADDRESS=$WL_BARE_BUS "$exe" /port=0 /noqr \
    >/dev/null 2>"$E2E_WORK/no-portal.err" &
no_portal=$!
e2e_on_exit "kill $no_portal; wait $no_portal"
error_box() { xdotool search --onlyvisible --name 'エラー' 2>/dev/null | tail -n 1; }
has_error_box() { [ -n "$(error_box)" ]; }
wait_for "the error box without a portal ($(cat "$E2E_WORK/no-portal.err"))" 300 has_error_box
grep -q "offers no remote desktop portal (org.freedesktop.portal.RemoteDesktop) and no virtual pointer and keyboard (zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1); install your desktop's portal" \
    "$E2E_WORK/no-portal.err" || fail "without a portal the program said: $(cat "$E2E_WORK/no-portal.err")"
xdotool windowactivate --sync "$(error_box)" key Return ||
    fail "cannot press the error box's button"
set +e
wait "$no_portal"
code=$?
set -e
[ "$code" = 1 ] || fail "without a portal the program ended with $code, not 1"
echo "ok: no portal -> error box, exit 1"

wl_start_gnome_portals
wl_start_observer
wl_hold_desktop_input

# What the dialog offers follows from the portal's version: before 2 it has nothing to remember,
# and every start asks.
portal_version=$(wl_portal_version) || fail "the portal offers no RemoteDesktop"
share=share
if [ "$portal_version" -ge 2 ]; then
    share="share forget"
fi
echo "RemoteDesktop portal version $portal_version: answered with '$share'"

# Refused: the error box says what is missing and what to do, and the start fails with 1.
wl_check_refused "$exe" "wl_answer_dialog cancel"

# Allowed.
"$exe" /port=0 /noqr /pair >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
E2E_PID=$!
e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
wl_answer_dialog $share || fail "the dialog was not answered"
wait_for "the program to listen" 300 _e2e_program_listens
base=http://127.0.0.1:$E2E_PORT
grep -q "Open http" "$E2E_WORK/program.out" || grep -q "127.0.0.1" "$E2E_WORK/program.out" ||
    fail "no URL on stdout: $(cat "$E2E_WORK/program.out")"
wl_read_pairing_key
wl_expect_input_path wl_program_log

# One discrete notch arrives as a wheel step: up is negative.
WL_WHEEL_UP="scroll wheel 0 -1"
WL_WHEEL_DOWN="scroll wheel 0 1"
WL_WHEEL_DOWN_TWICE="scroll wheel 0 2"
WL_HWHEEL_RIGHT="scroll wheel 1 0"
WL_HWHEEL_LEFT_TWICE="scroll wheel -2 0"
wl_run_request_table

# The portal goes away, and with it the session (the desktop's own "stop sharing" is gnome-shell's,
# which a headless mutter lacks, and GNOME's portal backend ends a session it is asked to end
# without a word to the portal): logged and answered 503; a second start asks again, through the
# dialog.
wl_check_session_end "$exe" "wl_answer_dialog $share" wl_portal_goes \
    "portal went away, and with it the remote desktop session"
[ "$portal_version" -ge 2 ] || exit 0

start_program() {
    "$exe" /port=0 /noqr /pair >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
    E2E_PID=$!
    e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
}
# With the pointer at the centre first, where a new program's tracking starts.
stop_program() {
    api "move.api?x=639&y=399&abs=1"
    wait_for "the pointer at the centre (it is at $(wl_pointer))" 300 _wl_pointer_is "639 399"
    kill "$E2E_PID"
    wait "$E2E_PID" || true
}

# Nothing was remembered: a new start asks again, and this time the choice is remembered.
stop_program
start_program
wl_answer_dialog share remember || fail "a start after 'Remember' was unticked did not ask again"
wait_for "the program to listen" 300 _e2e_program_listens
base=http://127.0.0.1:$E2E_PORT
echo "ok: unticked 'Remember' -> the next start asks again"

# Remembered: later starts ask nothing (they listen only once the session is open, and a dialog
# would hold them), and input reaches the desktop. Twice, for the token that each start renews.
for start in 1 2; do
    stop_program
    start_program
    restored_listens() {
        _e2e_program_listens && return 0
        ! wl_answer_dialog showing || fail "start $start with the choice remembered asked again"
        return 1
    }
    wait_for "start $start with the choice remembered to listen" 100 restored_listens
    base=http://127.0.0.1:$E2E_PORT
    wl_read_pairing_key
    _wl_expect_position pos.api "639 399"
    _wl_expect_position "move.api?x=-10&y=10" "629 409"
    _wl_expect_events click.api "press 1|release 1"
    echo "ok: ticked 'Remember' -> start $start asks nothing, input arrives"
done
