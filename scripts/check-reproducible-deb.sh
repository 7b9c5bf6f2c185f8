#!/usr/bin/env bash
# Packs the .deb twice from this commit, with the release build folder wiped in between, and
# compares the two packages byte for byte. Exit status 1 when they differ. The second package
# stays in build/release.
#   scripts/check-reproducible-deb.sh [--lintian]    --lintian: then check that package with
#                                                    lintian, without building it a third time
set -euo pipefail
cd "$(dirname "$0")/.."

lintian=false
[ "${1:-}" = --lintian ] && lintian=true

keep=$(mktemp -d)
trap 'rm -rf "$keep"' EXIT
for run in 1 2; do
    rm -rf build/release
    scripts/package-deb.sh >"$keep/build-$run.log" 2>&1 || {
        tail -n 30 "$keep/build-$run.log" >&2
        echo "check-reproducible-deb: build $run failed" >&2
        exit 1
    }
    cp build/release/velquor_*.deb "$keep/run-$run.deb"
done
sha256sum "$keep"/run-*.deb | sed "s|$keep/||"
if cmp "$keep/run-1.deb" "$keep/run-2.deb"; then
    echo "check-reproducible-deb: the two packages are identical"
else
    echo "check-reproducible-deb: the two packages differ" >&2
    exit 1
fi
if $lintian; then
    scripts/package-deb.sh --lint-only
fi
