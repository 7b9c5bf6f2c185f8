#!/usr/bin/env bash
# Builds velquor.exe for 64-bit Windows with mingw-w64 and packs it with the web client beside
# it and the licences into build/windows-release/velquor-<version>-windows-x64.zip.
#
# One commit gives the same zip byte for byte: every file carries the commit's time
# (SOURCE_DATE_EPOCH, unless already set), the entries are sorted and carry no owner or extra
# time fields, and the executable's header carries no link time (see the toolchain file); strip
# stamps it with SOURCE_DATE_EPOCH instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

install_packages g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 cmake ninja-build libboost-dev \
    git zip unzip
scripts/fetch-qrcodegen.sh build/windows-release/_deps/qr-code-generator

# zip stores local times, hence TZ=UTC with it.
export_source_date_epoch

cmake --preset windows-release
cmake --build --preset windows-release --target velquor velquor_web

build=build/windows-release
version=$(sed -n 's/^project(Velquor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file="$PWD/$build/velquor-$version-windows-x64.zip"

# The zip's contents are gathered afresh each time, so files left in the build folder by an
# earlier build cannot slip in. The web files are the ones CMake installs beside the program.
stage=$build/zip-root
rm -rf "$stage" "$build/web-install"
cmake --install "$build" --prefix "$PWD/$build/web-install" >/dev/null
mkdir -p "$stage"
cp "$build"/web-install/bin/* "$stage/"
rm -rf "$build/web-install"
x86_64-w64-mingw32-strip -o "$stage/velquor.exe" "$build/app/velquor.exe"
# Windows editors want CR LF.
sed 's/\r*$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/\r*$/\r/' packaging/licenses/qrcodegen.txt >"$stage/LICENSE-qrcodegen.txt"
chmod 644 "$stage"/*
chmod 755 "$stage/velquor.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

rm -f "$zip_file"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -D "$zip_file" -@)
unzip -l "$zip_file"
sha256sum "$zip_file"
echo "velquor: $zip_file"
