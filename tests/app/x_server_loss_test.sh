#!/bin/sh
# The real program when its X server stops or goes away.
# Stopped (SIGSTOP): the web files are still served and input requests are answered 503 once
# they wait past their bound; after SIGCONT input works again.
# Killed while 16 clients keep sending moves, 20 times over: the program ends with exit code 1
# (not by a signal, so no core) and exactly one line on stderr.
# Usage: x_server_loss_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
e2e_begin
e2e_private_runtime_dir
# A web client's file beside the program (the package test lists that folder: nothing is added).
[ -f "$(dirname "$exe")/app.js" ] || fail "build the velquor_web target first (no app.js)"

status_of() {
    curl -s -o /dev/null -w '%{http_code}' --max-time 30 "$1" || true
}

pointer_at() {
    eval "$(xdotool getmouselocation --shell)"
    [ "$X,$Y" = "$1" ]
}

# --- stopped -------------------------------------------------------------------------------
e2e_start_xvfb
e2e_start_program "$exe" /noqr
base=http://127.0.0.1:$E2E_PORT
[ "$(status_of "$base/move.api?x=1&y=0")" = 200 ] || fail "a move before the stop was not 200"

kill -STOP "$E2E_XVFB_PID"
# The window system takes some moves into its buffers before the input thread blocks; from then
# on a move waits its 2 s and is refused. curl stops at the first refusal.
codes=$(curl -s -o /dev/null --fail --fail-early --max-time 30 -w '%{http_code}\n' \
    "$base/move.api?x=1&y=0&n=[1-20000]" || true)
last=$(printf '%s\n' "$codes" | tail -n 1)
[ "$last" = 503 ] || fail "no move was refused while the X server was stopped (last: $last)"
echo "ok: stopped X server: a move was refused 503 after $(printf '%s\n' "$codes" | wc -l) requests"
[ "$(status_of "$base/app.js")" = 200 ] || fail "app.js was not served while stopped"
body=$(curl -sS --max-time 30 -w ' %{http_code}' "$base/pos.api" 2>&1 || true)
case "$body" in
*"<body>503</body>"*" 503") ;;
*) fail "pos.api while stopped gave: $body; running: $(kill -0 "$E2E_PID" && echo yes);" \
    "stderr: $(cat "$E2E_WORK/program.err")" ;;
esac
echo "ok: stopped X server: files served, pos.api refused with the error page"

kill -CONT "$E2E_XVFB_PID"
[ "$(status_of "$base/move.api?x=100&y=200&abs=1")" = 200 ] || fail "a move after SIGCONT was not 200"
wait_for "the pointer at 100,200 after SIGCONT" 100 pointer_at 100,200
[ "$(curl -s --max-time 30 "$base/pos.api")" = '{"x":100,"y":200,"width":1280,"height":800}' ] ||
    fail "pos.api after SIGCONT is wrong"
kill -TERM "$E2E_PID"
wait "$E2E_PID" || fail "SIGTERM after SIGCONT ended the program with $?"
echo "ok: input works again after SIGCONT"

# --- gone, under load ----------------------------------------------------------------------
# The moves arrive: the pointer leaves the middle of the screen, where Xvfb puts it.
moved() { ! pointer_at 640,400; }
round=1
while [ "$round" -le 20 ]; do
    # e2e_start_xvfb waits for this file to fill: the last server's number must not count.
    rm -f "$E2E_WORK/xvfb.display"
    e2e_start_xvfb
    e2e_start_program "$exe" /noqr
    loaders=""
    i=0
    while [ "$i" -lt 16 ]; do
        # Stops at the first request that cannot connect, once the program is gone.
        curl -s -o /dev/null --fail-early --max-time 30 \
            "http://127.0.0.1:$E2E_PORT/move.api?x=1&y=1&n=[1-1000000]" >/dev/null 2>&1 &
        loaders="$loaders $!"
        i=$((i + 1))
    done
    wait_for "the moves to arrive (round $round)" 300 moved
    kill -KILL "$E2E_XVFB_PID"
    set +e
    wait "$E2E_PID"
    code=$?
    set -e
    for pid in $loaders; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    # Whether this machine gives the computer a .local name is said at the start; not this test's concern.
    err=$(grep -v '^velquor: no \.local name' "$E2E_WORK/program.err" || true)
    [ "$code" -eq 1 ] || fail "round $round: exit status $code (over 128: a signal); stderr: $err"
    [ "$err" = "velquor: the X server is gone" ] || fail "round $round: stderr was: $err"
    round=$((round + 1))
done
echo "ok: X server killed under load 20 times: exit code 1 and one line each time"
