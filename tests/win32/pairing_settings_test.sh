#!/bin/sh
# velquor.exe under Wine guards its input as on Linux: a first start requires a pairing key and
# keeps it in the roaming application data; every input request needs the key header; a damaged
# settings file keeps pairing on with a new key and is kept aside; only the user's "off" is off.
# Usage: pairing_settings_test.sh WINE VELQUOR_EXE
set -eu
wine=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"

e2e_begin
settings=$(e2e_wine_settings_file "$wine")
rm -rf "$(dirname "$settings")"

base=""
start() {
    e2e_start_wine_program "$wine" "$exe" /noqr
    base="http://127.0.0.1:$E2E_PORT"
    wait_for "velquor.exe to answer on port $E2E_PORT" 300 answers
}
stop() {
    kill "$E2E_PID"
    wait "$E2E_PID" || true
}
answers() { command curl -s -4 -m 2 -o /dev/null "$base/pos.api"; }
status_of() {  # KEY PATH: "403 pairing-key"; KEY "-" sends no key header at all
    if [ "$1" = - ]; then
        command curl -s -4 -m 5 -o /dev/null -D "$E2E_WORK/head" "$base/$2" >/dev/null
    else
        command curl -s -4 -m 5 -o /dev/null -D "$E2E_WORK/head" -H "X-Velquor-Key: $1" \
            "$base/$2" >/dev/null
    fi
    _code=$(awk 'NR == 1 {print $2}' "$E2E_WORK/head")
    _reason=$(tr -d '\r' <"$E2E_WORK/head" | awk -F': ' 'tolower($1) == "x-velquor-reason" {print $2}')
    echo "$_code${_reason:+ $_reason}"
}
expect() {  # WANT KEY PATH
    _got=$(status_of "$2" "$3")
    [ "$_got" = "$1" ] || fail "$3 with key '$2' answered '$_got', not '$1'"
}
stored_key() { sed -n 's/^pairing-key=//p' "$settings" 2>/dev/null | tr -d '\r'; }

# --- A first start: pairing on, the key in the application data. ---
start
key=$(stored_key)
expr "$key" : '[A-Za-z0-9_-]\{22\}$' >/dev/null || fail "no key in $settings: '$(cat "$settings" 2>&1)'"
grep -qx "pairing=on" "$settings" || fail "$settings does not keep pairing on"
expect "403 pairing-key" none pos.api
expect "403 header-missing" - pos.api
expect "403 header-missing" - "move.api?x=1&y=1"
expect "200" "$key" pos.api
stop
echo "ok: a first start requires the key it keeps in $settings; no header, no input"

# --- A damaged file: pairing stays on with a new key; the file is kept aside. ---
printf 'pairing=off\npairing-key=ABEiM0RVZn\n' >"$settings"
start
[ "$(cat "$settings.bad")" = "$(printf 'pairing=off\npairing-key=ABEiM0RVZn')" ] ||
    fail "the damaged file was not kept as $settings.bad"
grep -q "damaged" "$E2E_WORK/program.err" || fail "nothing said about the damaged file: $(cat "$E2E_WORK/program.err")"
new_key=$(stored_key)
[ -n "$new_key" ] && [ "$new_key" != "$key" ] || fail "no new key after the damaged file"
expect "403 pairing-key" none pos.api
expect "403 pairing-key" ABEiM0RVZn pos.api
expect "200" "$new_key" pos.api
stop
echo "ok: a damaged settings file keeps pairing on with a new key and is kept aside"

# --- The user's own "off": any key header will do, none still will not. ---
printf 'pairing=off\n' >"$settings"
start
expect "200" none "move.api?x=1&y=1"
expect "403 header-missing" - "move.api?x=1&y=1"
stop
echo "ok: with pairing turned off, any value of the header is let through"
