# The request table that every Wayland desktop must pass, driven over HTTP against the running
# program (POSIX sh; source it after session.sh). Needs $base, $WL_OBSERVED and, per desktop,
# WL_WHEEL_UP and WL_WHEEL_DOWN: the observer's line for one notch away from and toward the user,
# WL_WHEEL_DOWN_TWICE the sum for two notches in one request; WL_HWHEEL_RIGHT and
# WL_HWHEEL_LEFT_TWICE the same for the horizontal wheel.

# The observer's last pointer position.
wl_pointer() { grep '^motion ' "$WL_OBSERVED" | tail -n 1 | cut -d' ' -f2-; }
_wl_pointer_is() { [ "$(wl_pointer)" = "$1" ]; }

# What the observer got after line $1, without motion; scroll events in a row as their sum,
# since the compositor may hand several steps over in one event or in several.
_wl_events_since() {
    wl_observed_since "$1" | awk '
        /^motion |^ready/ { next }
        $1 == "scroll" && unit == $2 { dx += $3; dy += $4; next }
        { flush() }
        $1 == "scroll" { unit = $2; dx = $3; dy = $4; next }
        { print }
        END { flush() }
        function flush() { if (unit != "") printf "scroll %s %g %g\n", unit, dx, dy; unit = "" }'
}
_wl_events_are() { [ "$(_wl_events_since "$1")" = "$2" ]; }

api() {
    _code=$(curl -s -o "$E2E_WORK/answer" -w '%{http_code}' "$base/$1")
    [ "$_code" = 200 ] || fail "$1 answered $_code"
}

# Request, then the observer's exact lines (| between them) once it has them all.
_wl_expect_events() {
    _before=$(wl_observed_lines)
    api "$1"
    _want=$(printf '%s' "$2" | tr '|' '\n')
    _seen() { _wl_events_are "$_before" "$_want"; }
    _i=0
    until _seen; do
        _i=$((_i + 1))
        [ "$_i" -lt 300 ] || fail "$1: the observer got [$(_wl_events_since "$_before" | tr '\n' '|')], not [$2]"
        sleep 0.1
    done
    echo "ok: $1 -> $2"
}

# Request, then the pointer's final position and what /pos.api answers.
_wl_expect_position() {
    api "$1"
    wait_for "$1 to leave the pointer at $2 (it is at $(wl_pointer))" 300 _wl_pointer_is "$2"
    api pos.api
    _pos=$(cat "$E2E_WORK/answer")
    _want="{\"x\":${2% *},\"y\":${2#* },\"width\":1280,\"height\":800}"
    [ "$_pos" = "$_want" ] || fail "after $1, pos.api answered $_pos, not $_want"
    echo "ok: $1 -> pointer and pos.api at $2"
}

wl_run_request_table() {
    # The pointer starts where the program's tracking starts: the centre, rounded down.
    _wl_expect_position "pos.api" "639 399"
    while IFS='|' read -r request position; do
        [ -n "$request" ] && _wl_expect_position "$request" "$position"
    done <<TABLE
move.api?x=5&y=-3|644 396
move.api?x=-45&y=103|599 499
move.api?x=100&y=200&abs=1|100 200
move.api?x=1279&y=799&abs=1|1279 799
move.api?x=-5000&y=799&abs=1|0 799
move.api?x=640&y=400&abs=1|640 400
TABLE

    # Many moves at once from many connections: none lost, none doubled.
    _i=0
    _pids=""
    while [ "$_i" -lt 20 ]; do
        curl -s -o /dev/null "$base/move.api?x=3&y=-2" &
        _pids="$_pids $!"
        _i=$((_i + 1))
    done
    for _pid in $_pids; do
        wait "$_pid"
    done
    wait_for "20 concurrent moves to add up to 700,360 (the pointer is at $(wl_pointer))" 300 \
        _wl_pointer_is "700 360"
    echo "ok: 20 concurrent moves add up"

    while IFS='>' read -r request events; do
        [ -n "$request" ] && _wl_expect_events "$request" "$events"
    done <<TABLE
click.api>press 1|release 1
click.api?btn=right>press 3|release 3
doubleclick.api>press 1|release 1|press 1|release 1
down.api>press 1
up.api>release 1
wheel.api?delta=120>$WL_WHEEL_UP
wheel.api?delta=-240>$WL_WHEEL_DOWN_TWICE
wheel.api?delta=60>
wheel.api?delta=60>$WL_WHEEL_UP
middle.api>press 2|release 2
hwheel.api?delta=120>$WL_HWHEEL_RIGHT
hwheel.api?delta=-240>$WL_HWHEEL_LEFT_TWICE
backfw.api?dir=back>key Back
backfw.api?dir=fw>key Forward
TABLE
}

# The session ends (END, a command) as the program logs with LOG_TEXT: input requests get 503 and
# nothing reaches the desktop. Only a second start of EXE asks for a new session (ANSWER answers
# the desktop's question, if it asks one), and input moves the pointer again.
# Usage: wl_check_session_end EXE ANSWER END LOG_TEXT
wl_check_session_end() {
    _log_lines=$(wc -l <"$E2E_WORK/program.err")
    # Functions that wait_for calls see its arguments, not these.
    _log_text=$4
    $3 || fail "cannot end the session ($3)"
    _logged() { tail -n +"$((_log_lines + 1))" "$E2E_WORK/program.err" | grep -q "$_log_text"; }
    wait_for "the program to log \"$4\" (it logged: $(tail -n 3 "$E2E_WORK/program.err"))" 50 _logged
    _before=$(wl_observed_lines)
    _at=$(wl_pointer)
    for _request in "move.api?x=1&y=1" "click.api" "pos.api"; do
        _code=$(curl -s -o /dev/null -w '%{http_code}' "$base/$_request")
        [ "$_code" = 503 ] || fail "$_request answered $_code with the session ended, not 503"
    done
    [ -z "$(_wl_events_since "$_before")" ] && [ "$(wl_pointer)" = "$_at" ] ||
        fail "input arrived with the session ended"
    echo "ok: session ended ($3) -> logged, 503"

    "$1" /port=0 /noqr >/dev/null 2>&1 || fail "the second start did not hand over"
    if [ -n "$2" ]; then
        $2 || fail "no new question after the second start"
    fi
    _renewed() {
        tail -n +"$((_log_lines + 1))" "$E2E_WORK/program.err" |
            grep -q "a new remote desktop session is open"
    }
    wait_for "the program to log the new session" 100 _renewed
    api pos.api
    _pos=$(cat "$E2E_WORK/answer")
    _x=${_pos#*\"x\":}
    _x=${_x%%,*}
    _y=${_pos#*\"y\":}
    _y=${_y%%,*}
    _wl_expect_position "move.api?x=-10&y=10" "$((_x - 10)) $((_y + 10))"
    echo "ok: a second start opens a new session"
}

# Ends the sessions from the portal backend's side, as the desktop's own "end session" does.
wl_end_sessions_in() { "$WL_PYTHON" "$WL_HERE/end_portal_sessions.py" "$1" >/dev/null; }

# The portal itself goes away; it is started again for the next session.
wl_portal_goes() {
    kill "$WL_PORTAL_PID"
    _wl_portal_gone() { ! kill -0 "$WL_PORTAL_PID" 2>/dev/null; }
    wait_for "the portal to end" 50 _wl_portal_gone
    _wl_start_portal /usr/libexec/xdg-desktop-portal org.freedesktop.portal.Desktop
}
