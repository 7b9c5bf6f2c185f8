#!/bin/sh
# The real program on a real headless KDE compositor (kwin) with the real KDE desktop portal,
# whose question (Plasma 6 asks, 5.27 does not) is answered through the accessibility bus as a
# user would: a refusal (error box, exit 1), then the request table, the wheel's mapping and typing
# (the program paired) in particular, as a native Wayland window sees it, and a session that the
# desktop ends or that is lost with its portal (503, then a new one on a second start, which
# Plasma 6 restores without asking). Run under dbus-run-session.
# Usage: kde_portal_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
. "$here/session.sh"
. "$here/portal_requests.sh"
e2e_begin
wl_begin KDE
XDG_CONFIG_HOME="$E2E_WORK/config"
export XDG_CONFIG_HOME
wl_start_kwin
wl_start_kde_portals
wl_start_observer

# Plasma 6 asks, in a dialog that comes with "Allow restoring on future sessions" ticked: once
# allowed, the later starts below restore the session without a question. Plasma 5.27 never asks.
if [ "$WL_KDE_ASKS" = yes ]; then
    wl_check_refused "$exe" "wl_answer_dialog kde-cancel"
fi
"$exe" /port=0 /noqr /pair >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
E2E_PID=$!
e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
if [ "$WL_KDE_ASKS" = yes ]; then
    wl_answer_dialog kde-share || fail "the dialog was not answered"
fi
wait_for "the program to listen" 300 _e2e_program_listens
base=http://127.0.0.1:$E2E_PORT
wl_read_pairing_key
wl_expect_input_path wl_program_log

# The same request scrolls the same way as on GNOME, and as far as a mouse's notch on KWin
# (15 px); a client sees it as smooth scrolling, not as a wheel step.
WL_WHEEL_UP="scroll surface 0 -15"
WL_WHEEL_DOWN="scroll surface 0 15"
WL_WHEEL_DOWN_TWICE="scroll surface 0 30"
WL_HWHEEL_RIGHT="scroll surface 15 0"
WL_HWHEEL_LEFT_TWICE="scroll surface -30 0"
wl_run_request_table

wl_check_session_end "$exe" "" "wl_end_sessions_in org.freedesktop.impl.portal.desktop.kde" \
    "the desktop ended its remote desktop session"
wl_check_session_end "$exe" "" wl_portal_goes \
    "portal went away, and with it the remote desktop session"
