#!/bin/sh
# The real program on a real headless KDE compositor (kwin) with the real KDE desktop portal,
# which asks no question: the request table, the wheel's mapping in particular, as a native
# Wayland window sees it. Run as root under unshare -m --propagation private and
# dbus-run-session. Usage: kde_portal_test.sh VELQUOR_EXECUTABLE
set -eu
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/e2e.sh"
. "$here/session.sh"
. "$here/portal_requests.sh"
e2e_begin
wl_begin KDE
XDG_CONFIG_HOME="$E2E_WORK/config"
export XDG_CONFIG_HOME
wl_start_kwin
wl_start_kde_portals
wl_start_observer

e2e_start_program "$exe" /noqr
base=http://127.0.0.1:$E2E_PORT

# The same request scrolls the same way and as far as on GNOME.
WL_WHEEL_UP="scroll wheel 0 -1"
WL_WHEEL_DOWN="scroll wheel 0 1"
wl_run_request_table
