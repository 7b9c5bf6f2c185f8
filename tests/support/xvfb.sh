# A private Xvfb for scripts and tests (POSIX sh; source it). The server picks a free display
# number itself (-displayfd), so parallel runs never share one and nothing guesses a number.
#
#   xvfb_start FOLDER [WxHxD [XVFB_OPTIONS...]]   # default screen 1280x800x24; sets XVFB_PID
#                                                 # and exports DISPLAY once the server accepts
#                                                 # connections; FOLDER gets xvfb.display and
#                                                 # xvfb.log. Returns 1, after printing the log,
#                                                 # when it does not start.
#   xvfb_stop PID                                 # ends it, even when stopped (SIGSTOP)

_xvfb_display_written() { grep -q . "$1/xvfb.display" 2>/dev/null; }

xvfb_start() {
    _xvfb_folder=$1
    _xvfb_screen=${2:-1280x800x24}
    shift
    [ $# -eq 0 ] || shift
    # A second server started with the same folder must not be taken for the first.
    rm -f "$_xvfb_folder/xvfb.display"
    Xvfb -displayfd 3 -screen 0 "$_xvfb_screen" -nolisten tcp "$@" \
        3>"$_xvfb_folder/xvfb.display" >"$_xvfb_folder/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # Xvfb writes its display number once it accepts connections. The limit only guards
    # against a server that hangs; it is normally ready within a second.
    _xvfb_tries=0
    until _xvfb_display_written "$_xvfb_folder"; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null || [ "$_xvfb_tries" -ge 300 ]; then
            echo "Xvfb did not start; its output:" >&2
            cat "$_xvfb_folder/xvfb.log" >&2
            xvfb_stop "$XVFB_PID"
            return 1
        fi
        _xvfb_tries=$((_xvfb_tries + 1))
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$_xvfb_folder/xvfb.display" | tr -d '\n')"
    export DISPLAY
}

xvfb_stop() {
    kill -CONT "$1" 2>/dev/null || true
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
