#!/usr/bin/env bash
# Installs what is missing, builds every target with the given preset (default: dev) and runs
# all tests: C++ (CTest, including the ones on a real Xvfb display), JavaScript and browser tests;
# then the Windows build's tests under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
preset=${1:-dev}

install_packages $BUILD_PACKAGES $RUN_PACKAGES $TEST_PACKAGES
if [ -f tests/web/package-lock.json ]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --timeout 600

# The Windows program, cross-built and tested under Wine, once with the default preset
# (VELQUOR_SKIP_WINDOWS=1 leaves it out).
if [ "$preset" = dev ] && [ "${VELQUOR_SKIP_WINDOWS:-0}" != 1 ]; then
    scripts/test-windows.sh
fi
