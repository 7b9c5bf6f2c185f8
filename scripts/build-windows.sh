#!/usr/bin/env bash
# Builds velquor.exe for 64-bit Windows with mingw-w64 and packs it with the web client beside
# it into build/windows-release/velquor-<version>-windows-x64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

install_packages g++-mingw-w64-x86-64 wine wine64 dpkg-dev zip cmake ninja-build libboost-dev
scripts/fetch-qrcodegen.sh build/windows-release/_deps/qr-code-generator

cmake --preset windows-release
cmake --build --preset windows-release --target velquor velquor_web

app=build/windows-release/app
version=$(sed -n 's/^project(Velquor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file="$PWD/build/windows-release/velquor-$version-windows-x64.zip"
x86_64-w64-mingw32-strip "$app/velquor.exe"
rm -f "$zip_file"
(cd "$app" && zip -q -X "$zip_file" velquor.exe index.html ./*.js ./*.css favicon.ico)
echo "velquor: $zip_file"
unzip -l "$zip_file"
