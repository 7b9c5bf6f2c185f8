#!/bin/sh
# The real program on a private Xvfb, driven over HTTP as a phone would drive it: a relative
# move reaches the X pointer and /pos.api reports it; the start page is served from the
# program's folder; without a display the program ends at once with one clear line.
# Usage: api_over_http_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
e2e_begin

# No display: exit code 1 and one line on stderr, not a crash.
set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" /port=1 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 1 ] || fail "without a display the exit code is $code, not 1"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "without a display stderr is not one line: $err"
printf '%s' "$err" | grep -qi "X11" || fail "the error does not name X11: $err"
echo "ok: no display -> exit 1: $err"

e2e_start_xvfb
e2e_start_program "$exe" /noqr
base=http://127.0.0.1:$E2E_PORT
# An answer means the events were handed to the X server, not that it has handled them yet:
# another client sees them a moment later.
pointer_is() {
    eval "$(xdotool getmouselocation --shell)"
    [ "$X,$Y" = "$1" ]
}
answers() { curl -s -o /dev/null "$base/pos.api"; }
wait_for "the server to answer" 100 answers
xdotool mousemove 400 300
curl -sf "$base/move.api?x=5&y=-3" >/dev/null || fail "move.api failed"
wait_for "the pointer at 405,297" 50 pointer_is 405,297
pos=$(curl -sf "$base/pos.api")
[ "$pos" = "{\"x\":405,\"y\":297,\"width\":1280,\"height\":800}" ] || fail "pos.api answered $pos"
curl -sf "$base/move.api?x=100&y=200&abs=1" >/dev/null
wait_for "the pointer at 100,200" 50 pointer_is 100,200
status=$(curl -s -o /dev/null -w "%{http_code}" "$base/my..file.js")
[ "$status" = 403 ] || fail "/my..file.js answered $status"
status=$(curl -s -o /dev/null -w "%{http_code}" -H "Sec-Fetch-Site: cross-site" "$base/click.api")
[ "$status" = 403 ] || fail "a cross-site click answered $status"
# A page under another name that a rebinding DNS points here sends that name as its Host.
status=$(curl -s -o /dev/null -w "%{http_code}" -H "Host: attacker.example:$E2E_PORT" \
    "$base/click.api")
[ "$status" = 403 ] || fail "a click for Host attacker.example answered $status"
if [ -f "$(dirname "$exe")/index.html" ]; then
    curl -sf "$base/" | cmp -s - "$(dirname "$exe")/index.html" || fail "/ is not index.html"
fi
kill -TERM "$E2E_PID"
wait "$E2E_PID" || fail "SIGTERM ended the program with $?"
echo "ok: moves, pos.api, refusals and a clean stop on SIGTERM"
