#!/bin/sh
# Runs a command with DISPLAY set to a private Xvfb on a display number the server picks itself
# (so parallel runs never share one), and stops the server afterwards. Exits with the command's
# status, or 1 when Xvfb cannot be started.
# Usage: with-xvfb.sh [--screen WxHxD] COMMAND [ARGUMENTS...]   (default screen 1280x800x24)
set -eu
. "$(dirname "$0")/xvfb.sh"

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
XVFB_PID=
trap '[ -z "$XVFB_PID" ] || xvfb_stop "$XVFB_PID"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
xvfb_start "$work" "$screen" || {
    echo "with-xvfb.sh: Xvfb did not start" >&2
    exit 1
}

status=0
"$@" || status=$?
exit "$status"
