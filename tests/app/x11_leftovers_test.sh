#!/bin/sh
# What the program leaves in the X server, with another X client connected as on every desktop
# (Xvfb resets when its last client leaves, which would hide whatever stays behind):
#   - a 3 s typing burst from three clients, of more characters the layout lacks than it has
#     free keycodes, then SIGTERM: the program ends, the keymap is as before, no button is down;
#   - killed outright (SIGKILL) in such a burst while buttons 1 and 2 are held: the next start
#     restores the keymap, releases the buttons, removes its record and says so in one line;
#   - a stop that cannot finish (the X server stopped): SIGTERM still ends the program, with
#     exit code 1 and a line saying so, and a second SIGTERM ends it at once.
# Usage: x11_leftovers_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
. "$support/e2e.sh"
e2e_begin
e2e_private_runtime_dir
for tool in xkbcomp xinput xev curl; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

e2e_start_xvfb
# The other client, connected from here to the end: a small window in a corner. A client
# started the moment Xvfb names its display was once refused ("unable to open display"): it
# gets three tries.
other_connected() {
    kill -0 "$other" 2>/dev/null || fail "the other X client ended: $(cat "$E2E_WORK/xev.err")"
    xwininfo -name velquor-other-client >/dev/null 2>&1
}
other_shown_or_ended() { ! kill -0 "$other" 2>/dev/null || other_connected; }
for try in 1 2 3; do
    xev -name velquor-other-client -geometry 10x10+0+0 >/dev/null 2>"$E2E_WORK/xev.err" &
    other=$!
    e2e_on_exit "kill $other"
    wait_for "the other X client" 100 other_shown_or_ended
    kill -0 "$other" 2>/dev/null && break
done
other_connected

keymap() { xkbcomp -xkb "$DISPLAY" - 2>/dev/null; }
keymap >"$E2E_WORK/keymap.before"
grep -q xkb_symbols "$E2E_WORK/keymap.before" || fail "xkbcomp read no keymap"
# The buttons that XTest's pointer holds down, as "1 2" ("unreadable" when xinput fails: an
# empty answer must mean none). xinput cannot query the master pointer itself.
buttons_down() {
    if ! _state=$(xinput query-state "Virtual core XTEST pointer" 2>&1); then
        echo "unreadable: $_state"
        return
    fi
    printf '%s\n' "$_state" | sed -n 's/.*button\[\([0-9]*\)\]=down.*/\1/p' | tr '\n' ' ' |
        sed 's/ $//'
}
buttons_down | grep -q unreadable && fail "cannot read the pointer's buttons: $(buttons_down)"
record() { ls "$VELQUOR_INSTANCE_DIR"/*.held 2>/dev/null; }

start() {
    rm -f "$E2E_WORK/program.out"
    e2e_start_program "$exe" /noqr /pair
    printed() { grep -q '#k=' "$E2E_WORK/program.out"; }
    wait_for "the URL with the pairing key" 100 printed
    key=$(grep -o '#k=[A-Za-z0-9_-]*' "$E2E_WORK/program.out" | head -n 1 | cut -c4-)
    base=http://127.0.0.1:$E2E_PORT
}
api() {  # PATH: the status code
    curl -s -o /dev/null -w '%{http_code}' --max-time 30 -H "X-Velquor-Key: $key" "$base/$1" ||
        true
}
# Three phones typing at once: 24 characters the layout lacks, over its 19 free keycodes.
burst() {  # SECONDS
    burst_pids=""
    for text in "%CE%B1%CE%B2%CE%B5%CE%B6%CE%B7%CE%B8%CE%B9%CE%BA" \
        "%D0%B0%D0%B1%D0%B2%D0%B3%D0%B4%D0%B5%D0%B6%D0%B7" \
        "%E2%84%A2%E6%9C%AC%E8%AA%9E%E4%B8%AD%E6%96%87%E5%AD%97%C2%A4%C2%A7"; do
        # curl's --max-time bounds each request of the range, not the whole range.
        timeout "$1" curl -s -o /dev/null --max-time 30 -H "X-Velquor-Key: $key" \
            "$base/text.api?s=$text&n=[1-1000000]" >/dev/null 2>&1 &
        burst_pids="$burst_pids $!"
    done
}
burst_end() {
    for pid in $burst_pids; do
        wait "$pid" 2>/dev/null || true
    done
}
ended() { ! kill -0 "$E2E_PID" 2>/dev/null; }

# --- SIGTERM after a burst -----------------------------------------------------------------
start
burst 3
keymap_changed() { ! keymap | cmp -s - "$E2E_WORK/keymap.before"; }
wait_for "the burst to bind characters" 100 keymap_changed
burst_end
kill -TERM "$E2E_PID"
wait_for "the program to end after SIGTERM" 100 ended
set +e
wait "$E2E_PID"
code=$?
set -e
[ "$code" -eq 0 ] || fail "SIGTERM ended the program with $code; stderr: $(cat "$E2E_WORK/program.err")"
keymap | diff "$E2E_WORK/keymap.before" - >"$E2E_WORK/keymap.diff" ||
    fail "the keymap differs after SIGTERM: $(head -n 20 "$E2E_WORK/keymap.diff")"
[ -z "$(buttons_down)" ] || fail "buttons down after SIGTERM: $(buttons_down)"
[ -z "$(record)" ] || fail "a record is left after a clean stop: $(record)"
echo "ok: SIGTERM after a 3 s typing burst: ended, keymap as before, no button down"

# --- SIGKILL in a burst, buttons held, then a new start ------------------------------------
start
[ "$(api 'down.api?btn=left')" = 200 ] || fail "down.api was refused"
[ "$(api 'middle.api?do=down')" = 200 ] || fail "middle.api?do=down was refused"
burst 30
wait_for "the burst to bind characters" 100 keymap_changed
kill -KILL "$E2E_PID"
wait "$E2E_PID" 2>/dev/null || true
for pid in $burst_pids; do kill "$pid" 2>/dev/null || true; done
burst_end
other_connected
keymap_changed || fail "the killed run left no binding behind: nothing to check"
[ "$(buttons_down)" = "1 2" ] || fail "buttons down after SIGKILL: '$(buttons_down)', not '1 2'"
[ -n "$(record)" ] || fail "the killed run left no record"

start
lines=$(grep -c '^velquor: the last run on this display ended without cleaning up' \
    "$E2E_WORK/program.err" || true)
[ "$lines" -eq 1 ] || fail "$lines lines about the killed run; stderr: $(cat "$E2E_WORK/program.err")"
keymap | diff "$E2E_WORK/keymap.before" - >"$E2E_WORK/keymap.diff" ||
    fail "the keymap differs after the new start: $(head -n 20 "$E2E_WORK/keymap.diff")"
[ -z "$(buttons_down)" ] || fail "buttons down after the new start: $(buttons_down)"
[ -z "$(record)" ] || fail "the record is still there: $(record)"
echo "ok: SIGKILL with buttons held: the next start restored the keymap and the buttons: " \
    "$(grep '^velquor: the last run' "$E2E_WORK/program.err")"
kill -TERM "$E2E_PID"
wait "$E2E_PID"

# --- a stop that cannot finish ---------------------------------------------------------------
term_taken() {  # no SIGTERM pending for the process: bit 15 of both pending masks clear
    for _mask in $(sed -n 's/^\(ShdPnd\|SigPnd\):[[:space:]]*//p' "/proc/$E2E_PID/status"); do
        # 16 hex digits; bit 15 is the value 4 of the 13th.
        [ $((0x$(printf '%s' "$_mask" | cut -c13) & 4)) -eq 0 ] || return 1
    done
}
for signals in "TERM" "TERM TERM"; do
    start
    [ "$(api 'down.api?btn=left')" = 200 ] || fail "down.api was refused"
    kill -STOP "$E2E_XVFB_PID"
    for signal in $signals; do
        # Two signals pending at once are one: the second goes once the first is taken.
        wait_for "the program to take the SIGTERM" 100 term_taken
        kill -"$signal" "$E2E_PID"
    done
    wait_for "the program to end on $signals with its X server stopped" 100 ended
    set +e
    wait "$E2E_PID"
    code=$?
    set -e
    kill -CONT "$E2E_XVFB_PID"
    if [ "$signals" = TERM ]; then
        [ "$code" -eq 1 ] || fail "exit code $code, not 1; stderr: $(cat "$E2E_WORK/program.err")"
        grep -q '^velquor: the stop took too long' "$E2E_WORK/program.err" ||
            fail "no line about the cut stop; stderr: $(cat "$E2E_WORK/program.err")"
    else
        [ "$code" -eq 143 ] || fail "a second SIGTERM gave exit status $code, not 143 (SIGTERM)"
    fi
    echo "ok: SIGTERM x$(echo $signals | wc -w) with the X server stopped ended the program ($code)"
done
# Whatever the cut stops could not give back, the next start does.
start
[ -z "$(buttons_down)" ] || fail "buttons down after the cut stops: $(buttons_down)"
keymap | diff "$E2E_WORK/keymap.before" - >"$E2E_WORK/keymap.diff" ||
    fail "the keymap differs after the cut stops: $(head -n 20 "$E2E_WORK/keymap.diff")"
kill -TERM "$E2E_PID"
wait "$E2E_PID"
