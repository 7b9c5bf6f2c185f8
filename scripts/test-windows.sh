#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 (the `windows` preset) and runs them
# under Wine on a private Xvfb display, in a fresh Wine prefix outside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
. tests/support/xvfb.sh

install_packages $WINDOWS_PACKAGES
# qrcodegen's pinned Debian sources, unpacked into the build folder (from the user's cache
# after the first run).
scripts/fetch-qrcodegen.sh build/windows/_deps/qr-code-generator

cmake --preset windows
cmake --build --preset windows

prefix_root=$(mktemp -d)
export WINEPREFIX="$prefix_root/wine" WINEARCH=win64 WINEDEBUG=-all
xvfb_start "$prefix_root"
cleanup() {
    wineserver -k 2>/dev/null || true
    xvfb_stop "$XVFB_PID"
    rm -rf "$prefix_root"
}
trap cleanup EXIT

# Make the prefix and keep one Wine server for the whole run: otherwise its background
# services, started by the first test, hold CTest's output open, and every test pays a start.
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
# A test process that Wine fails to start ends at once with no output at all; such a run is
# tried once more. A test that fails on its own fails both times and fails the suite.
ctest --preset windows -j2 --timeout 600 --repeat until-pass:2
