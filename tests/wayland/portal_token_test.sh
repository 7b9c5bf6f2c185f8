#!/bin/sh
# The real program against a stand-in portal of version 2 (busy_portal.py with a token file),
# start after start: it asks the portal to keep the session until revoked, hands back the token
# it kept, keeps the one the portal answers with, and drops its own when the portal answers with
# none (the user unticked "Remember"), so that no later start restores what the user declined.
# Run under dbus-run-session. Usage: portal_token_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
. "$here/session.sh"
e2e_begin
wl_begin_stand_in

taken="$E2E_WORK/taken.log"
next_token="$E2E_WORK/next-token"
: >"$next_token"
"$WL_PYTHON" "$here/busy_portal.py" "$taken" "$next_token" 2>"$E2E_WORK/portal.err" &
portal=$!
e2e_on_exit "kill $portal; wait $portal"
portal_up() {
    kill -0 "$portal" 2>/dev/null || fail "the portal ended early: $(cat "$E2E_WORK/portal.err")"
    wl_has_bus_name org.freedesktop.portal.Desktop
}
wait_for "the portal on the bus" 300 portal_up

kept_token() {
    sed -n 's/^portal_restore_token=//p' "$XDG_CONFIG_HOME/velquor/velquor.conf"
}

# Start after start: the token the portal answers with (empty: none), the token the program asks
# it to restore (- for none), and the token kept afterwards (empty: none).
start=0
while IFS='|' read -r answer asked kept; do
    start=$((start + 1))
    printf '%s\n' "$answer" >"$next_token"
    e2e_start_program "$exe" /noqr
    selected=$(grep '^select ' "$taken" | tail -n 1)
    [ "$(grep -c '^select ' "$taken")" = "$start" ] && [ "$selected" = "select 2 $asked" ] ||
        fail "start $start: the portal was asked [$(grep '^select ' "$taken" | tr '\n' '|')], last not [select 2 $asked]"
    [ "$(kept_token)" = "$kept" ] ||
        fail "start $start: the program kept the token '$(kept_token)', not '$kept'"
    kill "$E2E_PID"
    wait "$E2E_PID" || true
    echo "ok: start $start, the portal answers '$answer' -> asked to restore $asked, kept '$kept'"
done <<TABLE
t1|-|t1
t1|t1|t1
t2|t1|t2
|t2|
|-|
t3|-|t3
TABLE
