# The request table that every Wayland desktop must pass, driven over HTTP against the running
# program (POSIX sh; source it after session.sh). Needs $base, $WL_OBSERVED, the pairing key
# (wl_read_pairing_key) and, per desktop, WL_WHEEL_UP and WL_WHEEL_DOWN: the observer's line for
# one notch away from and toward the user, WL_WHEEL_DOWN_TWICE the sum for two notches in one
# request; WL_HWHEEL_RIGHT and WL_HWHEEL_LEFT_TWICE the same for the horizontal wheel.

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

# Typing needs pairing: the program runs with /pair and names its key in the URL on stdout.
wl_read_pairing_key() {
    _wl_key_printed() {
        kill -0 "$E2E_PID" 2>/dev/null || fail "the program ended early: $(cat "$E2E_WORK/program.err")"
        grep -q '#k=' "$E2E_WORK/program.out"
    }
    wait_for "the URL with the pairing key on stdout" 300 _wl_key_printed
    WL_KEY=$(sed -n 's/.*#k=\([A-Za-z0-9_-]*\).*/\1/p' "$E2E_WORK/program.out" | head -n 1)
    [ "${#WL_KEY}" = 22 ] || fail "no 22-character pairing key in: $(cat "$E2E_WORK/program.out")"
}

# Request with the pairing key; the answer's headers are in $E2E_WORK/headers, its body in
# $E2E_WORK/answer.
_wl_request() {
    curl -s -D "$E2E_WORK/headers" -o "$E2E_WORK/answer" -w '%{http_code}' \
        -H "X-Velquor-Key: $WL_KEY" "$base/$1"
}

# The value of the answer's header $1, empty when it has none.
_wl_header() {
    tr -d '\r' <"$E2E_WORK/headers" | awk -v name="$1" -F': *' 'tolower($1) == tolower(name) {
        print $2 }'
}

api() {
    # A refused connection is curl's failure: said as the code 000, not a silent exit.
    _code=$(_wl_request "$1") || true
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
        curl -s -o /dev/null -H "X-Velquor-Key: $WL_KEY" "$base/move.api?x=3&y=-2" &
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
    wl_run_typing_table
}

# The observer's lines for what a request types, and the X-Velquor-Skipped count of its answer.
_wl_expect_typed() {
    _wl_expect_events "$1" "$3"
    _skipped=$(_wl_header X-Velquor-Skipped)
    [ "${_skipped:-0}" = "$2" ] || fail "$1 answered X-Velquor-Skipped: '$_skipped', not $2"
}

# Every named key as the client sees it (GTK's keyval names), keys with modifiers (a modifier
# arrives as a key of its own before the key, which has it held; shifted Tab is GTK's
# ISO_Left_Tab), then text. A modifier left down (held on the keys after it), or a key left down
# (the client would see it repeat), shows in the rows after it. Both compositors press Shift themselves for a character on the shifted level, and
# both drop a character that the layout (us) lacks although the portal takes the call: the
# program counts "é", "€" and "日" as skipped and sends nothing for them.
wl_run_typing_table() {
    while IFS='>' read -r request skipped events; do
        [ -n "$request" ] && _wl_expect_typed "$request" "$skipped" "$events"
    done <<TABLE
key.api?k=Enter>0>key Return
key.api?k=Backspace>0>key BackSpace
key.api?k=Tab>0>key Tab
key.api?k=Escape>0>key Escape
key.api?k=Delete>0>key Delete
key.api?k=Insert>0>key Insert
key.api?k=Home>0>key Home
key.api?k=End>0>key End
key.api?k=PageUp>0>key Page_Up
key.api?k=PageDown>0>key Page_Down
key.api?k=Left>0>key Left
key.api?k=Right>0>key Right
key.api?k=Up>0>key Up
key.api?k=Down>0>key Down
key.api?k=F1>0>key F1
key.api?k=F2>0>key F2
key.api?k=F3>0>key F3
key.api?k=F4>0>key F4
key.api?k=F5>0>key F5
key.api?k=F6>0>key F6
key.api?k=F7>0>key F7
key.api?k=F8>0>key F8
key.api?k=F9>0>key F9
key.api?k=F10>0>key F10
key.api?k=F11>0>key F11
key.api?k=F12>0>key F12
key.api?k=Space>0>key space
key.api?k=Menu>0>key Menu
key.api?k=VolumeUp>0>key AudioRaiseVolume
key.api?k=VolumeDown>0>key AudioLowerVolume
key.api?k=Mute>0>key AudioMute
key.api?k=PlayPause>0>key AudioPlay
key.api?k=Next>0>key AudioNext
key.api?k=Prev>0>key AudioPrev
key.api?k=Tab&mods=shift>0>key Shift_L|key ISO_Left_Tab shift
key.api?k=Tab>0>key Tab
key.api?k=Home&mods=ctrl,shift>0>key Control_L|key Shift_L ctrl|key Home ctrl+shift
key.api?k=Left&mods=alt>0>key Alt_L|key Left alt
key.api?k=End>0>key End
text.api?s=aB3%20x>0>key a|key Shift_L|key B shift|key 3|key space|key x
text.api?s=a%0Ab>0>key a|key Return|key b
text.api?s=x%2C.%3B%2F-%3D>0>key x|key comma|key period|key semicolon|key slash|key minus|key equal
text.api?s=a%C3%A9b%E2%82%AC%E6%97%A5c>3>key a|key b|key c
text.api?s=z>0>key z
TABLE

    # Without the key (the page's "none"), or with a wrong one, nothing is typed.
    _before=$(wl_observed_lines)
    for _key in none "${WL_KEY}A" "$(printf %s "$WL_KEY" | tr A-Za-z N-ZA-Mn-za-m)"; do
        for _request in "key.api?k=Enter" "text.api?s=q"; do
            _code=$(curl -s -D "$E2E_WORK/headers" -o /dev/null -w '%{http_code}' \
                -H "X-Velquor-Key: $_key" "$base/$_request")
            _reason=$(_wl_header X-Velquor-Reason)
            [ "$_code $_reason" = "403 pairing-key" ] ||
                fail "$_request with the key '$_key' answered $_code $_reason, not 403 pairing-key"
        done
    done
    api "key.api?k=Escape"
    _wl_refused_typed_nothing() { _wl_events_are "$_before" "key Escape"; }
    wait_for "the paired Escape, and nothing before it" 300 _wl_refused_typed_nothing
    echo "ok: without the pairing key or with a wrong one 403 pairing-key, nothing typed"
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
        _code=$(_wl_request "$_request")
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
    wl_stop_portal org.freedesktop.portal.Desktop
    _wl_start_portal /usr/libexec/xdg-desktop-portal org.freedesktop.portal.Desktop
}
