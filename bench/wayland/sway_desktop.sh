#!/bin/sh
# A private headless sway (the observer window timing each motion event) with the real program
# on it, on a session bus with no portal, so that its input goes through the compositor's
# virtual pointer and keyboard, for the swipe benchmark (bench/web/swipe_bench.mjs --desktop sway
# starts it). Prints "port=N", "observed=FILE" and "path=LINE" (the program's log line naming
# its input path) once the program answers, then keeps everything up until its stdin closes.
# Run under dbus-run-session (as root: sway runs as a user of its own). Usage: sway_desktop.sh
# VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
WL_HERE=$(cd "$here/../../tests/wayland" && pwd)
support=$WL_HERE/../support
. "$support/e2e.sh"
. "$WL_HERE/session.sh"
e2e_begin
wl_begin sway
wl_start_sway
wl_start_observer --times
wl_start_bare_bus
# The observer sees the pointer once it moves.
swaymsg seat seat0 cursor set 640 400 >/dev/null || fail "swaymsg cannot move sway's pointer"

DBUS_SESSION_BUS_ADDRESS=$WL_BARE_BUS "$exe" /port=0 /noqr >"$E2E_WORK/program.out" \
    2>"$E2E_WORK/program.err" &
E2E_PID=$!
e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
wl_serve_benchmark
