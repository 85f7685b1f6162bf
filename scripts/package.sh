#!/bin/bash
# Packs the two Windows module files and the user guide into
# dist/qrn_Tolvanex-<version>-windows.zip:
#   qrn_Tolvanex-<version>/win64/qrn_Tolvanex.p   for 64-bit Modeler (interface level 6)
#   qrn_Tolvanex-<version>/win32/qrn_Tolvanex.p   for 32-bit Modeler (interface level 4)
#   qrn_Tolvanex-<version>/mac/qrn_Tolvanex.p     for Modeler on macOS, Intel and Apple silicon
#   qrn_Tolvanex-<version>/user-guide.txt
# The version is the project's, as dist/native/tolvanex --version reports it. The zip is made by
# CMake (no zip program needed), with fixed file times, so that the same files give the same zip.
set -euo pipefail
cd "$(dirname "$0")/.."

for file in dist/win64/qrn_Tolvanex.p dist/win32/qrn_Tolvanex.p dist/mac/qrn_Tolvanex.p \
    dist/native/tolvanex docs/user-guide.md; do
    if [[ ! -f $file ]]; then
        echo "package: $file is missing; build it first (make)" >&2
        exit 1
    fi
done
version=$(dist/native/tolvanex --version)
version=${version#tolvanex }
name=qrn_Tolvanex-$version
zip=dist/$name-windows.zip

staging=$(mktemp -d dist/.package.XXXXXX)
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging/$name/win64" "$staging/$name/win32"
cp dist/win64/qrn_Tolvanex.p "$staging/$name/win64/"
cp dist/win32/qrn_Tolvanex.p "$staging/$name/win32/"
mkdir -p "$staging/$name/mac" && cp dist/mac/qrn_Tolvanex.p "$staging/$name/mac/"
cp docs/user-guide.md "$staging/$name/user-guide.txt"
(cd "$staging" && cmake -E tar cf "$name-windows.zip" --format=zip --mtime="2000-01-01 00:00:00 UTC" \
    "$name")
mv "$staging/$name-windows.zip" "$zip"
echo "package: $zip"
