#!/bin/sh
# velquor.exe under Wine answers Linux's curl over IPv4 and IPv6, and the requests move the X
# pointer of the display Wine draws on.
# Usage: curl_moves_cursor_test.sh WINE VELQUOR_EXE
set -eu
wine=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"

e2e_begin
# As a user who turned pairing off: no key to learn.
settings=$(e2e_wine_settings_file "$wine")
mkdir -p "$(dirname "$settings")"
echo "pairing=off" >"$settings"
e2e_start_wine_program "$wine" "$exe" /noqr
port=$E2E_PORT
answers() { curl -s -4 -m 2 -o /dev/null "http://127.0.0.1:$port/pos.api"; }
wait_for "velquor.exe to answer on port $port" 300 answers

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
