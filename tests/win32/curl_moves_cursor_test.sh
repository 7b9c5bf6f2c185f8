#!/bin/sh
# velquor.exe under Wine answers Linux's curl over IPv4 and IPv6, and the requests move the X
# pointer of the display Wine draws on.
# Usage: curl_moves_cursor_test.sh WINE VELQUOR_EXE
set -eu
wine=$1 exe=$2
fail() { echo "FAIL: $*"; exit 1; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$wine" "$exe" /noqr "/port=$port" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT

tries=0
until curl -s -4 -m 2 -o /dev/null "http://127.0.0.1:$port/pos.api"; do
    tries=$((tries + 1))
    [ $tries -lt 60 ] || fail "velquor.exe did not answer on port $port"
    kill -0 $pid 2>/dev/null || fail "velquor.exe ended before it answered"
    sleep 0.5
done

code=$(curl -s -4 -m 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/move.api?x=200&y=150&abs=1")
[ "$code" = 200 ] || fail "IPv4 move answered $code"
where=$(xdotool getmouselocation)
case "$where" in "x:200 y:150 "*) ;; *) fail "X pointer at '$where' after the IPv4 move" ;; esac

code=$(curl -s -6 -g -m 5 -o /dev/null -w '%{http_code}' "http://[::1]:$port/move.api?x=7&y=-5")
[ "$code" = 200 ] || fail "IPv6 move answered $code"
where=$(xdotool getmouselocation)
case "$where" in "x:207 y:145 "*) ;; *) fail "X pointer at '$where' after the IPv6 move" ;; esac

geometry=$(xdotool getdisplaygeometry)
width=${geometry% *} height=${geometry#* }
body=$(curl -s -4 -m 5 "http://127.0.0.1:$port/pos.api")
[ "$body" = "{\"x\":207,\"y\":145,\"width\":$width,\"height\":$height}" ] || fail "pos.api gave $body"
echo "ok: IPv4 and IPv6 requests moved the pointer; pos.api gave $body"
