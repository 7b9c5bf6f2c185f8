#!/usr/bin/env bash
# Builds the Windows zip of the last commit twice, in two fresh copies of the tree at different
# paths, and compares the two zips byte for byte. Exits non-zero when they differ, and then lists
# the entries whose size or CRC differ.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
install_packages git unzip

# The copies hold no history: both take the date from here.
export_source_date_epoch
commit=$(git rev-parse --short HEAD)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

zips=()
for copy in first second-copy; do
    mkdir -p "$scratch/$copy"
    git archive HEAD | tar -x -C "$scratch/$copy"
    echo "velquor: building $commit in $scratch/$copy"
    "$scratch/$copy/scripts/build-windows.sh" >"$scratch/$copy.log" 2>&1 || {
        cat "$scratch/$copy.log" >&2
        echo "velquor: the build in $scratch/$copy failed" >&2
        exit 1
    }
    zips+=("$(ls "$scratch/$copy"/build/windows-release/velquor-*-windows-x64.zip)")
done

sha256sum "${zips[@]}"
if cmp "${zips[0]}" "${zips[1]}"; then
    echo "velquor: the two zips of $commit are identical"
else
    diff <(unzip -v "${zips[0]}" | sed 1d) <(unzip -v "${zips[1]}" | sed 1d) || true
    echo "velquor: the two zips of $commit differ" >&2
    exit 1
fi
