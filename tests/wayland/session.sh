# Private Wayland desktops for the end-to-end tests (POSIX sh; source it after e2e.sh, inside
# dbus-run-session so that the portals live on a session bus of their own):
#
#   wl_begin DESKTOP          # private XDG_RUNTIME_DIR, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP
#   wl_start_mutter           # headless mutter with one 1280x800 monitor; WAYLAND_DISPLAY, DISPLAY
#   wl_start_gnome_portals    # xdg-desktop-portal-gnome, then xdg-desktop-portal (or the ones
#                             # that the bus started already); WL_PORTAL_PID owns the portal
#   wl_portal_version         # the RemoteDesktop portal's version
#   wl_stop_portal NAME       # WL_PORTAL_PID ended, and its bus NAME with it
#   wl_start_observer [ARGS]  # the fullscreen observer window (ARGS: observer.py's options); its
#                             # log is $WL_OBSERVED
#   wl_observed_since N       # the observer's lines after the first N
#   wl_start_bare_bus         # a session bus with nothing to start; WL_BARE_BUS is its address
#   wl_serve_benchmark        # for bench/wayland: the running program's port, observer log and
#                             # input path on stdout, then everything kept up until stdin closes
#   wl_start_sway             # headless sway with one 1280x800 output, run as a user of its own;
#                             # WAYLAND_DISPLAY (a full path), SWAYSOCK, WL_SWAY_PID
#
# Anything that cannot start fails the test with the reason: these tests never skip.

# A script elsewhere (a benchmark) sets WL_HERE to this folder before sourcing.
WL_HERE=${WL_HERE:-$(cd "$(dirname "$0")" && pwd)}
WL_PYTHON=/usr/bin/python3

wl_begin() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no private session bus (run under dbus-run-session)"
    for tool in "$WL_PYTHON" dbus-send dbus-update-activation-environment curl; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/test.sh installs it)"
    done
    XDG_RUNTIME_DIR="$E2E_WORK/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    XDG_SESSION_TYPE=wayland
    XDG_CURRENT_DESKTOP=$1
    # The portals' permission store keeps the choices a dialog remembers in the data folder.
    XDG_DATA_HOME="$E2E_WORK/data"
    # The portals ask the accessibility bus, and Qt answers it only when told to.
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    NO_AT_BRIDGE=0
    export XDG_RUNTIME_DIR XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XDG_DATA_HOME \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON NO_AT_BRIDGE
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
}

wl_has_bus_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

# The process that owns bus name $1; empty when nobody does.
wl_bus_name_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null |
        sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'
}

# Sets the bus's activation environment from the desktop's variables and these others of ours.
# Before the compositor starts: its helpers (mutter 48's mutter-x11-frames, kwin 6) make the bus
# start the portal, which without XDG_CURRENT_DESKTOP falls back to a backend that offers no
# RemoteDesktop.
_wl_activation_environment() {
    dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR \
        XDG_DATA_HOME "$@" || fail "cannot set the bus's activation environment"
}

# Xwayland's sockets go in /tmp/.X11-unix, which a fresh /tmp (a chroot's, a container's) lacks:
# mutter 48 then makes it under our umask and refuses it as not writable, and kwin 6 gives up.
_wl_x11_socket_dir() {
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || [ -d /tmp/.X11-unix ] ||
        fail "cannot make /tmp/.X11-unix"
}

_wl_alive() {
    kill -0 "$1" 2>/dev/null || fail "$2 ended early: $(tail -n 20 "$3")"
}

_wl_mutter_ready() {
    _wl_alive "$WL_MUTTER_PID" mutter "$E2E_WORK/mutter.log"
    grep -q "Using Wayland display name" "$E2E_WORK/mutter.log" &&
        grep -q "Using public X11 display" "$E2E_WORK/mutter.log" &&
        wl_has_bus_name org.gnome.Mutter.RemoteDesktop
}

wl_start_mutter() {
    command -v mutter >/dev/null 2>&1 || fail "mutter is missing (scripts/test.sh installs it)"
    WAYLAND_DISPLAY=velquor-test-$$
    export WAYLAND_DISPLAY
    _wl_x11_socket_dir
    _wl_activation_environment WAYLAND_DISPLAY
    # With Xwayland: the program's windows use it, as on a desktop that has it.
    mutter --headless --wayland --virtual-monitor 1280x800 --wayland-display "$WAYLAND_DISPLAY" \
        >"$E2E_WORK/mutter.log" 2>&1 &
    WL_MUTTER_PID=$!
    e2e_on_exit "kill $WL_MUTTER_PID; wait $WL_MUTTER_PID"
    wait_for "mutter to start" 300 _wl_mutter_ready
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$E2E_WORK/mutter.log" | head -n 1)
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    [ -n "$DISPLAY" ] && [ -n "$XAUTHORITY" ] || fail "mutter started no Xwayland: $(tail -n 5 "$E2E_WORK/mutter.log")"
    export WAYLAND_DISPLAY DISPLAY XAUTHORITY
}

# Starts a portal process and waits for its bus name; WL_PORTAL_PID is the process that owns it.
# The bus may have started one already (the compositor's helpers ask for the portal), or start
# one while ours comes up, and ours then ends: the owner is adopted and is the one stopped later,
# so that stopping it really takes the name away. It must run in this desktop, not in a fallback.
_wl_start_portal() {
    _exe=$1
    _name=$2
    _log="$E2E_WORK/$(basename "$_exe").log"
    [ -x "$_exe" ] || fail "$_exe is missing (scripts/test.sh installs it)"
    _pid=""
    if ! wl_has_bus_name "$_name"; then
        "$_exe" >"$_log" 2>&1 &
        _pid=$!
        e2e_on_exit "kill $_pid; wait $_pid"
        _wl_portal_up() { wl_has_bus_name "$_name" || { _wl_alive "$_pid" "$_exe" "$_log" && false; }; }
        wait_for "$_name on the bus" 300 _wl_portal_up
    fi
    WL_PORTAL_PID=$(wl_bus_name_pid "$_name")
    [ -n "$WL_PORTAL_PID" ] || fail "cannot tell which process owns $_name"
    if [ "$WL_PORTAL_PID" != "$_pid" ]; then
        echo "$_name is owned by process $WL_PORTAL_PID, which the bus started: that one is used" >&2
        e2e_on_exit "kill $WL_PORTAL_PID"
    fi
    _desktop=$(tr '\0' '\n' <"/proc/$WL_PORTAL_PID/environ" | sed -n 's/^XDG_CURRENT_DESKTOP=//p')
    [ "$_desktop" = "$XDG_CURRENT_DESKTOP" ] ||
        fail "$_name (process $WL_PORTAL_PID) runs with XDG_CURRENT_DESKTOP='$_desktop', not '$XDG_CURRENT_DESKTOP'"
    if [ "$_name" = org.freedesktop.portal.Desktop ]; then
        wl_portal_version >/dev/null ||
            fail "the portal (process $WL_PORTAL_PID) offers no RemoteDesktop: $(tail -n 5 "$_log" 2>/dev/null)"
    fi
}

# The RemoteDesktop portal's version; fails when it offers none.
wl_portal_version() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.portal.RemoteDesktop string:version 2>/dev/null |
        sed -n 's/^ *variant *uint32 \([0-9]*\)$/\1/p' | grep .
}

# Stops the process that owns bus name $1 (WL_PORTAL_PID) and waits until it has let go of the
# name (the bus may already have started another for someone who asked).
wl_stop_portal() {
    kill "$WL_PORTAL_PID"
    _wl_portal_gone() {
        ! kill -0 "$WL_PORTAL_PID" 2>/dev/null && [ "$(wl_bus_name_pid "$1")" != "$WL_PORTAL_PID" ]
    }
    wait_for "the portal to end" 50 _wl_portal_gone "$1"
}

wl_start_gnome_portals() {
    # The portals start the dialogs' and the settings' helpers through the bus: with Xwayland's
    # display too.
    _wl_activation_environment WAYLAND_DISPLAY DISPLAY XAUTHORITY
    _wl_start_portal /usr/libexec/xdg-desktop-portal-gnome org.freedesktop.impl.portal.desktop.gnome
    _wl_start_portal /usr/libexec/xdg-desktop-portal org.freedesktop.portal.Desktop
}

_wl_observer_ready() {
    _wl_alive "$WL_OBSERVER_PID" "the observer window" "$E2E_WORK/observer.err"
    grep -q '^ready' "$WL_OBSERVED"
}

wl_start_observer() {
    WL_OBSERVED="$E2E_WORK/observed.log"
    : >"$WL_OBSERVED"
    GDK_BACKEND=wayland "$WL_PYTHON" "$WL_HERE/observer.py" "$WL_OBSERVED" "$@" \
        2>"$E2E_WORK/observer.err" &
    WL_OBSERVER_PID=$!
    e2e_on_exit "kill $WL_OBSERVER_PID; wait $WL_OBSERVER_PID"
    wait_for "the observer window to map" 300 _wl_observer_ready
}

wl_observed_lines() { wc -l <"$WL_OBSERVED" | tr -d ' '; }
wl_observed_since() { tail -n +"$(($1 + 1))" "$WL_OBSERVED"; }

_wl_kwin_ready() {
    _wl_alive "$WL_KWIN_PID" kwin_wayland "$E2E_WORK/kwin.log"
    grep -q '^WAYLAND_DISPLAY=' "$E2E_WORK/kwin.env" 2>/dev/null
}

# KDE's compositor with Xwayland. kwin_wayland carries a file capability that a container or a
# chroot may refuse to grant, and then it does not start at all; a copy of it carries none. The
# copy runs from the test's own folder, so that no mount is needed (a chroot's root cannot be made
# a private mount) and the installed binary is not changed.
wl_start_kwin() {
    command -v kwin_wayland >/dev/null 2>&1 || fail "kwin_wayland is missing (scripts/test.sh installs it)"
    cp /usr/bin/kwin_wayland "$E2E_WORK/kwin_wayland"
    WAYLAND_DISPLAY=velquor-test-$$
    export WAYLAND_DISPLAY
    _wl_x11_socket_dir
    # kwin lets a program bind its privileged protocols (the portal's fake input and screencast)
    # when the program's desktop file lists them, and finds that file in KDE's service cache.
    # Since KDE Frameworks 6 the cache holds only the applications that the session's menu
    # reaches: Plasma's session names its menu (plasma-workspace's plasma-applications.menu), and
    # without it the KDE portal refuses every remote desktop session. The cache is the session's
    # own, built from that menu, not one left in the home folder by another session.
    XDG_MENU_PREFIX=plasma-
    XDG_CACHE_HOME="$E2E_WORK/cache"
    export XDG_MENU_PREFIX XDG_CACHE_HOME
    # The KDE portal that the bus starts answers the accessibility bus too (its dialog).
    _wl_activation_environment WAYLAND_DISPLAY XDG_MENU_PREFIX XDG_CACHE_HOME XDG_CONFIG_HOME \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    # kwin hands its session program the displays it made: that program writes them down.
    "$E2E_WORK/kwin_wayland" --virtual --xwayland --socket "$WAYLAND_DISPLAY" --width 1280 --height 800 \
        --no-lockscreen --no-global-shortcuts --no-kactivities \
        --exit-with-session="sh -c 'env >\"$E2E_WORK/kwin.env.new\" && mv \"$E2E_WORK/kwin.env.new\" \"$E2E_WORK/kwin.env\" && exec sleep 100000'" \
        >"$E2E_WORK/kwin.log" 2>&1 &
    WL_KWIN_PID=$!
    e2e_on_exit "kill $WL_KWIN_PID; wait $WL_KWIN_PID"
    wait_for "kwin to start" 600 _wl_kwin_ready
    WAYLAND_DISPLAY=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$E2E_WORK/kwin.env")
    DISPLAY=$(sed -n 's/^DISPLAY=//p' "$E2E_WORK/kwin.env")
    XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$E2E_WORK/kwin.env")
    [ -n "$DISPLAY" ] || fail "kwin started no Xwayland: $(tail -n 5 "$E2E_WORK/kwin.log")"
    export WAYLAND_DISPLAY DISPLAY
    if [ -n "$XAUTHORITY" ]; then export XAUTHORITY; else unset XAUTHORITY; fi
}

# WL_KDE_ASKS: "yes" when the KDE portal asks before it starts a remote desktop session (Plasma
# 6 does, Plasma 5.27 never does).
wl_start_kde_portals() {
    _wl_activation_environment WAYLAND_DISPLAY DISPLAY
    _version=$(dpkg-query -W -f='${Version}' xdg-desktop-portal-kde 2>/dev/null) ||
        fail "cannot tell xdg-desktop-portal-kde's version"
    case "${_version#*:}" in
    5.*) WL_KDE_ASKS=no ;;
    *)
        WL_KDE_ASKS=yes
        # Without these Plasma 6's portal refuses every remote desktop session: kwin's
        # screencast protocol, which it requires, is a plugin in kwin-common (which kwin-wayland
        # no longer pulls in), and plasma-workspace holds the menu above and the portal's dialogs.
        for _package in kwin-common plasma-workspace; do
            dpkg-query -W -f='${Status}' "$_package" 2>/dev/null | grep -q "install ok installed" ||
                fail "$_package is missing (scripts/test.sh installs it)"
        done
        ;;
    esac
    QT_QPA_PLATFORM=wayland _wl_start_portal \
        /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde org.freedesktop.impl.portal.desktop.kde
    _wl_start_portal /usr/libexec/xdg-desktop-portal org.freedesktop.portal.Desktop
}

# answer_dialog.py, again when it crashed: the accessibility library can crash when an
# application goes away while it is being read (the refused program's, say). Its own failures
# are not repeated.
wl_answer_dialog() {
    for _attempt in 1 2 3; do
        set +e
        "$WL_PYTHON" "$WL_HERE/answer_dialog.py" "$@"
        _status=$?
        set -e
        [ "$_status" -lt 128 ] && return "$_status"
        echo "answer_dialog.py crashed ($_status); again" >&2
    done
    return 1
}

# GNOME's own input session: it gets the first key through (headless mutter drops it), puts the
# pointer where the observer sees it, and stays open so that the seat's devices stay put.
wl_hold_desktop_input() {
    "$WL_PYTHON" "$WL_HERE/mutter_control.py" hold 1280 800 "$WL_OBSERVED" >"$E2E_WORK/held" \
        2>"$E2E_WORK/hold.err" &
    _wl_held=$!
    e2e_on_exit "kill $_wl_held; wait $_wl_held"
    wait_for "the desktop's own input to be ready" 300 _wl_held_ready
}
_wl_held_ready() {
    kill -0 "$_wl_held" 2>/dev/null ||
        fail "cannot prepare the desktop's own input: $(cat "$E2E_WORK/hold.err")"
    grep -q . "$E2E_WORK/held"
}

# A Wayland session as far as the program can tell, for a stand-in portal on the private bus:
# the program's windows go to an X server of the test's own.
wl_begin_stand_in() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no private session bus (run under dbus-run-session)"
    for tool in "$WL_PYTHON" dbus-send curl Xvfb; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/test.sh installs it)"
    done
    e2e_start_xvfb
    XDG_SESSION_TYPE=wayland
    XDG_CURRENT_DESKTOP=GNOME
    QT_QPA_PLATFORM=xcb
    export XDG_SESSION_TYPE XDG_CURRENT_DESKTOP QT_QPA_PLATFORM
    unset WAYLAND_DISPLAY
}

# A session bus of its own that can start nothing: a desktop whose portals are not installed.
wl_start_bare_bus() {
    cat >"$E2E_WORK/bare-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$E2E_WORK</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$E2E_WORK/bare-bus.conf" --nofork --print-address=1 \
        >"$E2E_WORK/bare-bus.address" 2>"$E2E_WORK/bare-bus.err" &
    _wl_bare_bus=$!
    e2e_on_exit "kill $_wl_bare_bus; wait $_wl_bare_bus"
    wait_for "a bare bus" 100 grep -q . "$E2E_WORK/bare-bus.address"
    WL_BARE_BUS=$(head -n 1 "$E2E_WORK/bare-bus.address")
}

_wl_sway_ready() {
    _wl_alive "$WL_SWAY_PID" sway "$E2E_WORK/sway.log"
    [ -S "$WL_SWAY_RUNTIME/wayland-1" ] || [ -S "$WL_SWAY_RUNTIME/wayland-0" ] || return 1
    ls "$WL_SWAY_RUNTIME"/sway-ipc.*.sock >/dev/null 2>&1
}

# sway refuses to run as root: it runs as a user made for the test (and removed after it), in a
# runtime folder of that user's. The test's own clients, root, reach it by its socket's full path.
# No Xwayland: the program's windows are Wayland ones, as on a sway without it.
wl_start_sway() {
    for tool in sway swaymsg useradd userdel setpriv; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/test.sh installs sway)"
    done
    WL_SWAY_USER=vqsway$$
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        "$WL_SWAY_USER" || fail "cannot add the user $WL_SWAY_USER for sway"
    e2e_on_exit "userdel $WL_SWAY_USER"
    WL_SWAY_RUNTIME=$(mktemp -d /tmp/velquor-sway.XXXXXX)
    e2e_on_exit "rm -rf '$WL_SWAY_RUNTIME'"
    chown "$WL_SWAY_USER" "$WL_SWAY_RUNTIME"
    printf '%s\n' "output HEADLESS-1 resolution 1280x800" "xwayland disable" \
        >"$WL_SWAY_RUNTIME/config"
    setpriv --reuid="$WL_SWAY_USER" --regid="$(id -g "$WL_SWAY_USER")" --clear-groups -- \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$WL_SWAY_RUNTIME" LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$WL_SWAY_RUNTIME" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -c "$WL_SWAY_RUNTIME/config" >"$E2E_WORK/sway.log" 2>&1 &
    WL_SWAY_PID=$!
    e2e_on_exit "kill $WL_SWAY_PID; wait $WL_SWAY_PID"
    wait_for "sway to start" 300 _wl_sway_ready
    WAYLAND_DISPLAY=$(ls -d "$WL_SWAY_RUNTIME"/wayland-[0-9] | head -n 1)
    SWAYSOCK=$(ls "$WL_SWAY_RUNTIME"/sway-ipc.*.sock | head -n 1)
    export WAYLAND_DISPLAY SWAYSOCK
}

# The swipe benchmark's desktops (bench/wayland) hand the program over: once it answers and has
# logged its input path, "port=N", "observed=FILE" and "path=LINE" on stdout, and everything
# stays up until stdin closes.
wl_serve_benchmark() {
    wait_for "the program to listen" 300 _e2e_program_listens
    _wl_path_logged() { grep -q "input path: " "$E2E_WORK/program.err"; }
    wait_for "the program to log its input path" 100 _wl_path_logged
    echo "port=$E2E_PORT"
    echo "observed=$WL_OBSERVED"
    echo "path=$(sed -n 's/.*input path: //p' "$E2E_WORK/program.err" | head -n 1)"
    cat >/dev/null
}
