#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# Debug so that assertions hold) and runs the request fuzzer for SECONDS (default 60), starting
# from a copy of the committed seed corpus, which stays as it is. Fails on any finding; the input
# that found it is kept in build/fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
seconds=${1:-60}

install_packages $BUILD_PACKAGES $FUZZ_PACKAGES
cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r fuzz/corpus/request "$work/corpus"
# The fuzzer's web folder goes there too.
mkdir "$work/tmp"
mkdir -p build/fuzz/findings
echo "velquor: fuzzing the request path for $seconds s"
TMPDIR="$work/tmp" build/fuzz/fuzz/request_fuzzer -max_total_time="$seconds" -max_len=12288 \
    -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$work/corpus"
