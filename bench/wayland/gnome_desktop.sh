#!/bin/sh
# A private headless GNOME desktop (mutter, its portals, the observer window timing each motion
# event) with the real program on it, allowed through the portal's dialog, for the swipe
# benchmark (bench/web/swipe_bench.mjs --desktop gnome starts it). Prints "port=N",
# "observed=FILE" and "path=LINE" (the program's log line naming its input path: libei, or the
# portal's D-Bus calls with VELQUOR_PORTAL_INPUT=dbus) once the program answers, then keeps
# everything up until its stdin closes.
# Run under dbus-run-session. Usage: gnome_desktop.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
WL_HERE=$(cd "$here/../../tests/wayland" && pwd)
support=$WL_HERE/../support
. "$support/e2e.sh"
. "$WL_HERE/session.sh"
e2e_begin
wl_begin GNOME
wl_start_mutter
wl_start_gnome_portals
wl_start_observer --times
wl_hold_desktop_input

"$exe" /port=0 /noqr >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
E2E_PID=$!
e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
wl_answer_dialog share >&2 || fail "the dialog was not answered"
wl_serve_benchmark
