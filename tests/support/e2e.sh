# Shared by the end-to-end scripts (POSIX sh; source it): conditions waited for with a bound
# instead of fixed sleeps, a private Xvfb on a display number the server picks, the program on
# a port the system picks, and one cleanup for all of it.
#
#   support=FOLDER_OF_THIS_FILE      # a sourced file cannot find its own folder: the caller
#   . "$support/e2e.sh"              # names it, for the Xvfb helpers beside it (xvfb.sh)
#   e2e_begin                        # work folder $E2E_WORK, private instance and settings
#                                    # folders, EXIT trap
#   e2e_start_xvfb [WxHxD]           # sets DISPLAY and E2E_XVFB_PID
#   e2e_start_program EXE [ARGS...]  # /port=0 added; sets E2E_PID and E2E_PORT
#   e2e_start_wine_program WINE EXE [ARGS...]  # the same for a Windows program under Wine
#   wait_for "what" TRIES COMMAND... # polls every 0.1 s, fails the test after TRIES
#   e2e_on_exit "COMMAND"            # run at exit, last registered first
#   e2e_lan_address ADDRESS/PREFIX   # inside a private network namespace: a veth with it

. "${support:?set support to the folder of e2e.sh before sourcing it}/xvfb.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

wait_for() {
    _what=$1
    _tries=$2
    shift 2
    _i=0
    until "$@"; do
        _i=$((_i + 1))
        [ "$_i" -lt "$_tries" ] || fail "timed out waiting for $_what"
        sleep 0.1
    done
}

E2E_CLEANUP=""
e2e_on_exit() {
    E2E_CLEANUP="$1
$E2E_CLEANUP"
}

_e2e_cleanup() {
    _status=$?
    # Each line on its own, so that one failing step does not skip the others.
    printf '%s\n' "$E2E_CLEANUP" | while IFS= read -r _cmd; do
        [ -n "$_cmd" ] && eval "$_cmd" >/dev/null 2>&1 || true
    done
    exit "$_status"
}

e2e_begin() {
    E2E_WORK=$(mktemp -d)
    e2e_on_exit "rm -rf '$E2E_WORK'"
    trap _e2e_cleanup EXIT
    trap 'exit 130' INT TERM
    # An instance folder of its own: no other Velquor counts as this one's running instance.
    VELQUOR_INSTANCE_DIR="$E2E_WORK/instance"
    export VELQUOR_INSTANCE_DIR
    mkdir -m 700 "$VELQUOR_INSTANCE_DIR"
    # A settings folder of its own too: a pairing key that the user turned on must not change
    # what a test sees, and a test's key must not reach the user's settings.
    XDG_CONFIG_HOME="$E2E_WORK/config"
    export XDG_CONFIG_HOME
    # As a user who turned pairing off: a test of pairing itself removes the file for a first
    # start, or starts with "/pair".
    mkdir -p -m 700 "$XDG_CONFIG_HOME/velquor"
    (umask 077 && echo "pairing=off" >"$XDG_CONFIG_HOME/velquor/velquor.conf")
}

# A runtime folder of the test's own, so that Qt has nothing to say about a missing one.
e2e_private_runtime_dir() {
    XDG_RUNTIME_DIR="$E2E_WORK/runtime"
    export XDG_RUNTIME_DIR
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# Every input request carries the key header, as the page's own do: the program refuses one
# without it. A call that names its own key keeps it; "command curl" sends none.
curl() {
    case " $* " in
    *" X-Velquor-Key:"* | *" x-velquor-key:"*) command curl "$@" ;;
    *) command curl -H "X-Velquor-Key: ${E2E_KEY:-none}" "$@" ;;
    esac
}

e2e_start_xvfb() {
    xvfb_start "$E2E_WORK" "${1:-1280x800x24}" || fail "Xvfb did not start"
    E2E_XVFB_PID=$XVFB_PID
    e2e_on_exit "xvfb_stop $E2E_XVFB_PID"
}

# The TCP port a process listens on (the first when several), empty while it listens on none.
listening_port() {
    ss -Htlnp 2>/dev/null | awk -v pid="pid=$1," 'index($0, pid) {
        n = split($4, a, ":"); print a[n]; exit }'
}

_e2e_program_listens() {
    kill -0 "$E2E_PID" 2>/dev/null || fail "the program ended early; stderr: $(cat "$E2E_WORK/program.err")"
    E2E_PORT=$(listening_port "$(${E2E_LISTENER:-echo} "$E2E_PID")")
    [ -n "$E2E_PORT" ]
}

# Under Wine the sockets belong to the prefix's wineserver, which works in a folder named after
# the prefix's device and inode; the test's prefix runs no other program meanwhile.
_e2e_wineserver_pid() {
    _prefix=${WINEPREFIX:-$HOME/.wine}
    _dir=$(printf 'server-%x-%x' "$(stat -c %d "$_prefix")" "$(stat -c %i "$_prefix")")
    for _pid in $(pgrep -x 'wineserver(64)?'); do
        case "$(readlink "/proc/$_pid/cwd")" in
        */"$_dir") echo "$_pid" && return 0 ;;
        esac
    done
}

e2e_start_program() {
    _exe=$1
    shift
    "$_exe" /port=0 "$@" >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
    E2E_PID=$!
    e2e_on_exit "kill -CONT $E2E_PID; kill $E2E_PID; wait $E2E_PID"
    wait_for "the program to listen" 200 _e2e_program_listens
}

e2e_start_wine_program() {
    _wine=$1
    _exe=$2
    shift 2
    "$_wine" "$_exe" /port=0 "$@" >"$E2E_WORK/program.out" 2>"$E2E_WORK/program.err" &
    E2E_PID=$!
    e2e_on_exit "kill $E2E_PID; wait $E2E_PID"
    E2E_LISTENER=_e2e_wineserver_pid
    # A fresh prefix may take Wine a while.
    wait_for "the program to listen under Wine" 600 _e2e_program_listens
}

# The settings file of velquor.exe in the Wine prefix: in the roaming application data.
e2e_wine_settings_file() {
    _winepath=$(dirname "$1")/winepath
    [ -x "$_winepath" ] || _winepath=$(command -v winepath) || fail "winepath not found beside $1"
    _appdata=$("$1" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
    echo "$("$_winepath" -u "$_appdata" | tr -d '\r')/Velquor/velquor.conf"
}

# Gives a private network namespace (unshare -n, as root) the address a phone would reach, on a
# veth pair, with loopback up.
e2e_lan_address() {
    ip link set lo up
    ip link add v0 type veth peer name v1
    ip addr add "$1" dev v0
    ip link set v0 up
    ip link set v1 up
}
