#!/usr/bin/env bash
# Installs what is missing, builds Velquor (release) and starts it.
# Extra arguments go to velquor, e.g. ./scripts/run.sh /debug
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

install_packages $BUILD_PACKAGES $RUN_PACKAGES
cmake --preset release >/dev/null
cmake --build --preset release

exe=build/release/app/velquor
args=("$@")

# A Wayland desktop without Xwayland (a sway with it turned off) is a desktop too.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    . tests/support/xvfb.sh
    xvfb_folder=$(mktemp -d)
    trap 'rm -rf "$xvfb_folder"' EXIT
    xvfb_start "$xvfb_folder"
    trap 'xvfb_stop "$XVFB_PID"; rm -rf "$xvfb_folder"' EXIT
    echo "velquor: no desktop found (neither DISPLAY nor WAYLAND_DISPLAY is set): starting on a virtual X display $DISPLAY (Xvfb)."
    echo "velquor: the cursor it moves lives on that virtual display; use it from a browser to try Velquor."
fi

# Port 80 is privileged on Linux: keep it only when this process may bind it and it is free.
port_explicit=false
for a in "${args[@]}"; do
    case "${a,,}" in /port=*) port_explicit=true ;; esac
done
if ! $port_explicit; then
    may_bind_80=false
    if [ "$(id -u)" = 0 ] || [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -le 80 ] ||
        getcap "$exe" 2>/dev/null | grep -q cap_net_bind_service; then
        may_bind_80=true
    fi
    if ! $may_bind_80; then
        echo "velquor: port 80 needs privileges that this user lacks: using /port=8080."
        args+=("/port=8080")
    elif (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then
        echo "velquor: port 80 is taken by another program: using /port=8080."
        args+=("/port=8080")
    fi
fi

echo "velquor: starting $exe ${args[*]:-}  (Ctrl+C ends it)"
"$exe" "${args[@]}"
