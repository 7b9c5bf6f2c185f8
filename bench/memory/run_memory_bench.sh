#!/bin/bash
# Idle memory of the tray program: starts it on a private Xvfb with a tray host, waits until the
# server answers and the QR window has shown itself (about 2 s after the start), lets it settle,
# and prints the resident set size (VmRSS) from /proc. The goal is below 40 MB.
# Usage: bench/memory/run_memory_bench.sh [VELQUOR_EXECUTABLE]   (default: build/release/app/velquor,
#        else build/dev/app/velquor)
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=${1:-}
if [ -z "$exe" ]; then
    for candidate in build/release/app/velquor build/dev/app/velquor; do
        [ -x "$candidate" ] && exe=$candidate && break
    done
fi
[ -n "$exe" ] && [ -x "$exe" ] || { echo "usage: $0 VELQUOR_EXECUTABLE" >&2; exit 2; }
exe=$(readlink -f "$exe")
VELQUOR_INSTANCE_DIR=$(mktemp -d)  # no other Velquor counts as the running instance
# Settings of its own, as a user who turned pairing off: the user's key stays out of it.
XDG_CONFIG_HOME=$(mktemp -d)
mkdir -m 700 "$XDG_CONFIG_HOME/velquor"
echo "pairing=off" >"$XDG_CONFIG_HOME/velquor/velquor.conf"
export VELQUOR_INSTANCE_DIR XDG_CONFIG_HOME

exec tests/support/with-xvfb.sh bash -c '
set -euo pipefail
exe=$1
goal_kb=$((40 * 1024))
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >/dev/null 2>&1 &
tray=$!
port=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])")
"$exe" "/port=$port" >/dev/null 2>&1 &
pid=$!
trap "kill $pid $tray 2>/dev/null || true" EXIT
i=0
until curl -s -o /dev/null "http://127.0.0.1:$port/pos.api"; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "the server did not answer" >&2; exit 1; }
    sleep 0.1
done
rss() { awk "/^VmRSS/ {print \$2}" "/proc/$pid/status"; }
at_start=$(rss)
# The QR window shows 2 s after the start; give the program a moment to settle after it.
sleep 3.5
idle=$(rss)
for _ in $(seq 20); do
    curl -s -o /dev/null -H "X-Velquor-Key: none" "http://127.0.0.1:$port/move.api?x=1&y=1"
done
after=$(rss)
printf "VmRSS when the server first answers: %6d kB\n" "$at_start"
printf "VmRSS idle, QR window shown:         %6d kB\n" "$idle"
printf "VmRSS after 20 requests:             %6d kB\n" "$after"
if [ "$idle" -lt "$goal_kb" ]; then
    echo "goal met: idle VmRSS below 40 MB"
else
    echo "goal missed: idle VmRSS not below 40 MB"
    exit 1
fi
' bash "$exe"
