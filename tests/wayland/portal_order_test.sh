#!/bin/sh
# The real program against a portal that, like the desktop's own, may take calls that reach it
# together in any order (busy_portal.py): every request's input arrives whole and in the order
# the request gives it, time after time. A press and release taken the other way round leave
# the desktop's button held down.
# Run under dbus-run-session. Usage: portal_order_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
. "$here/session.sh"
e2e_begin
wl_begin_stand_in
XDG_CONFIG_HOME="$E2E_WORK/config"
export XDG_CONFIG_HOME

taken="$E2E_WORK/taken.log"
"$WL_PYTHON" "$here/busy_portal.py" "$taken" 2>"$E2E_WORK/portal.err" &
portal=$!
e2e_on_exit "kill $portal; wait $portal"
portal_up() {
    kill -0 "$portal" 2>/dev/null || fail "the portal ended early: $(cat "$E2E_WORK/portal.err")"
    wl_has_bus_name org.freedesktop.portal.Desktop
}
wait_for "the portal on the bus" 300 portal_up

e2e_start_program "$exe" /noqr
base=http://127.0.0.1:$E2E_PORT

taken_lines() { wc -l <"$taken" | tr -d ' '; }
taken_since() { tail -n +"$(($1 + 1))" "$taken" | tr '\n' '|'; }

# Request, then every call the portal took for it, in order (| after each).
expect_taken() {
    _before=$(taken_lines)
    _code=$(curl -s -o /dev/null -w '%{http_code}' "$base/$1")
    [ "$_code" = 200 ] || fail "$1 answered $_code"
    _count=$(printf '%s' "$2" | tr -cd '|' | wc -c)
    _all_taken() { [ "$(($(taken_lines) - _before))" -ge "$_count" ]; }
    wait_for "the portal to take $1's $_count calls (it took [$(taken_since "$_before")])" 300 \
        _all_taken
    [ "$(taken_since "$_before")" = "$2" ] ||
        fail "round $round, $1: the portal took [$(taken_since "$_before")], not [$2]"
}

# Requests of several calls each, many times over: the calls of one request reach the portal
# back to back, which is when it would take them out of order.
round=1
while [ "$round" -le 10 ]; do
    while IFS='>' read -r request calls; do
        [ -n "$request" ] && expect_taken "$request" "$calls"
    done <<TABLE
click.api>button 272 1|button 272 0|
click.api?btn=right>button 273 1|button 273 0|
doubleclick.api>button 272 1|button 272 0|button 272 1|button 272 0|
middle.api>button 274 1|button 274 0|
backfw.api?dir=fw>keycode 159 1|keycode 159 0|
TABLE
    round=$((round + 1))
done
echo "ok: 10 rounds of clicks, double clicks and keys reached the portal whole and in order"
