#!/bin/sh
# The real program on a private Xvfb, driven over HTTP as a phone would drive it: a relative
# move reaches the X pointer and /pos.api reports it; the start page is served from the
# program's folder; without a display the program ends at once with one clear line.
# Usage: api_over_http_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An instance folder of its own: no other Velquor counts as this one's running instance.
export VELQUOR_INSTANCE_DIR="$work/instance"
mkdir -m 700 "$VELQUOR_INSTANCE_DIR"

# No display: exit code 1 and one line on stderr, not a crash.
set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" /port=1 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 1 ] || fail "without a display the exit code is $code, not 1"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "without a display stderr is not one line: $err"
printf '%s' "$err" | grep -qi "X11" || fail "the error does not name X11: $err"
echo "ok: no display -> exit 1: $err"

"$here/../support/with-xvfb.sh" sh -eu -c '
exe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
port=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])")
"$exe" /port=$port /noqr >/dev/null 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null || true" EXIT
base=http://127.0.0.1:$port
# An answer means the events were handed to the X server, not that it has handled them yet:
# another client sees them a moment later.
pointer_at() {
    n=0
    while :; do
        eval "$(xdotool getmouselocation --shell)"
        [ "$X,$Y" = "$1" ] && return 0
        n=$((n + 1)); [ $n -lt 50 ] || return 1
        sleep 0.1
    done
}
i=0
until curl -s -o /dev/null "$base/pos.api"; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "the server did not answer"; sleep 0.1
done
xdotool mousemove 400 300
curl -sf "$base/move.api?x=5&y=-3" >/dev/null || fail "move.api failed"
pointer_at 405,297 || fail "pointer at $X,$Y after a move of (5,-3) from 400,300"
pos=$(curl -sf "$base/pos.api")
[ "$pos" = "{\"x\":405,\"y\":297,\"width\":1280,\"height\":800}" ] || fail "pos.api answered $pos"
curl -sf "$base/move.api?x=100&y=200&abs=1" >/dev/null
pointer_at 100,200 || fail "absolute move left the pointer at $X,$Y"
status=$(curl -s -o /dev/null -w "%{http_code}" "$base/my..file.js")
[ "$status" = 403 ] || fail "/my..file.js answered $status"
status=$(curl -s -o /dev/null -w "%{http_code}" -H "Sec-Fetch-Site: cross-site" "$base/click.api")
[ "$status" = 403 ] || fail "a cross-site click answered $status"
# A page under another name that a rebinding DNS points here sends that name as its Host.
status=$(curl -s -o /dev/null -w "%{http_code}" -H "Host: attacker.example:$port" "$base/click.api")
[ "$status" = 403 ] || fail "a click for Host attacker.example answered $status"
if [ -f "$(dirname "$exe")/index.html" ]; then
    curl -sf "$base/" | cmp -s - "$(dirname "$exe")/index.html" || fail "/ is not index.html"
fi
kill -TERM $pid
wait $pid || fail "SIGTERM ended the program with $?"
trap - EXIT
echo "ok: moves, pos.api, refusals and a clean stop on SIGTERM"
' sh "$exe"
