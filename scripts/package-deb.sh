#!/usr/bin/env bash
# Builds the release preset and packs it into build/release/velquor_<version>-<revision>_<arch>.deb.
# Two runs from one commit give the same bytes: every time stamp in the package is
# SOURCE_DATE_EPOCH, taken from the last commit (or the packaging changelog outside a checkout)
# unless it is set already.
#   scripts/package-deb.sh [--lintian]    --lintian: also check the package with lintian
#   scripts/package-deb.sh --lint-only    checks the package already in build/release with
#                                         lintian and builds nothing
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# Errors fail the run; warnings are printed (README, "Debian package", says which remain).
lint() {
    lintian --fail-on error --tag-display-limit 0 "$1"
}

lintian=false
case "${1:-}" in
    --lintian) lintian=true ;;
    --lint-only)
        install_packages lintian
        debs=(build/release/velquor_*.deb)
        [ -f "${debs[0]}" ] || {
            echo "velquor: no package in build/release to check; build one first" >&2
            exit 1
        }
        lint "${debs[0]}"
        exit 0
        ;;
esac
extra=()
$lintian && extra+=(lintian)
install_packages $BUILD_PACKAGES $PACKAGE_PACKAGES "${extra[@]}"

export_source_date_epoch
# Files that the build writes keep the permissions of this umask inside the package.
umask 022

cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/velquor_*.deb
(cd build/release && cpack -G DEB >cpack.log 2>&1) || {
    cat build/release/cpack.log >&2
    echo "velquor: cpack failed" >&2
    exit 1
}
deb=$(ls build/release/velquor_*.deb)
echo "velquor: $deb"
dpkg-deb -f "$deb"

if $lintian; then
    lint "$deb"
fi
