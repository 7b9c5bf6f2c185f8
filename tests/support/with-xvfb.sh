#!/bin/sh
# Runs a command with DISPLAY set to a private Xvfb on a display number the server picks itself
# (so parallel runs never share one), and stops the server afterwards. Exits with the command's
# status, or 1 when Xvfb cannot be started.
# Usage: with-xvfb.sh [--screen WxHxD] COMMAND [ARGUMENTS...]   (default screen 1280x800x24)
set -eu

screen=1280x800x24
if [ "${1:-}" = --screen ]; then
    screen=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--screen WxHxD] COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Xvfb writes its display number once it accepts connections. The limit only guards against a
# server that hangs; it is normally ready within a second.
tries=0
until grep -q . "$work/display" 2>/dev/null; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 300 ]; then
        echo "with-xvfb.sh: Xvfb did not start; its output:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done

status=0
DISPLAY=":$(tr -d '\n' <"$work/display")" "$@" || status=$?
exit "$status"
