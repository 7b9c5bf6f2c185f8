# Shared by the install tests: a scratch folder, a private X display, free ports, and the
# installed program started and stopped. Sourced, with $1 the build folder and $2 the sources.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d /tmp/velquor-install-test-XXXXXX)
chmod 755 "$scratch"
cleanups=()
run_cleanups() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
        eval "${cleanups[i]}" >/dev/null 2>&1 || true
    done
    rm -rf "$scratch"
}
trap run_cleanups EXIT

# The files that the build put beside the executable: what must be installed beside it too.
app_files() {
    (cd "$build_dir/app" && find . -maxdepth 1 -type f ! -name velquor -printf '%f\n' | sort)
}
[ -x "$build_dir/app/velquor" ] || fail "build the velquor target first ($build_dir/app/velquor)"
[ -f "$build_dir/app/index.html" ] || fail "build the velquor_web target first"

. "$source_dir/tests/support/xvfb.sh"
start_xvfb() {
    xvfb_start "$scratch" 1280x800x24 -ac || fail "Xvfb did not start"
    cleanups+=("xvfb_stop $XVFB_PID")
}

# A TCP port in [low, high] that nothing listens on now.
free_port() {
    local port
    for port in $(shuf -i "$1-$2" -n 64); do
        if [ -z "$(ss -Hltn "sport = :$port")" ]; then
            echo "$port"
            return 0
        fi
    done
    fail "no free port between $1 and $2"
}

# start_velquor LOG COMMAND...: runs it in the background; sets velquor_pid.
start_velquor() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    velquor_pid=$!
    cleanups+=("kill -KILL $velquor_pid")
}

# wait_for_port LOG: the port the program listens on once it does (it was given /port=0).
wait_for_port() {
    local i port
    for i in $(seq 200); do
        port=$(ss -Htlnp 2>/dev/null | awk -v pid="pid=$velquor_pid," 'index($0, pid) {
            n = split($4, a, ":"); print a[n]; exit }')
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        kill -0 "$velquor_pid" 2>/dev/null || fail "velquor ended before it listened: $(cat "$1")"
        sleep 0.1
    done
    fail "velquor did not listen: $(cat "$1")"
}

# wait_for_page URL OUTPUT LOG: fetches the page once the program serves it.
wait_for_page() {
    local i
    for i in $(seq 200); do
        if curl -fsS --max-time 5 -o "$2" "$1" 2>/dev/null; then
            return 0
        fi
        kill -0 "$velquor_pid" 2>/dev/null || fail "velquor ended before serving $1: $(cat "$3")"
        sleep 0.1
    done
    fail "velquor did not serve $1: $(cat "$3")"
}

stop_velquor() {
    kill -TERM "$velquor_pid" 2>/dev/null || true
    local i
    for i in $(seq 100); do
        kill -0 "$velquor_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$velquor_pid" 2>/dev/null; then
        fail "velquor did not end on SIGTERM"
    fi
    wait "$velquor_pid" 2>/dev/null || true
}

# check_desktop_entry FILE
check_desktop_entry() {
    local key
    [ "$(head -n 1 "$1")" = "[Desktop Entry]" ] || fail "$1 does not start with [Desktop Entry]"
    for key in "Type=Application" "Name=Velquor" "Exec=velquor" "Icon=velquor" "Terminal=false"; do
        grep -qx "$key" "$1" || fail "$1 lacks $key"
    done
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$1" || fail "$1 is not a valid desktop entry"
    fi
}

# check_icons SHARE_FOLDER
check_icons() {
    local svg="$1/icons/hicolor/scalable/apps/velquor.svg"
    local png="$1/icons/hicolor/48x48/apps/velquor.png"
    grep -q "<svg" "$svg" || fail "no scalable icon at $svg"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
        fail "no 48x48 PNG icon at $png"
}
