#!/bin/bash
# Packs the release: dist/qrn_Tolvanex-<version>-windows.zip and, beside it, dist/SHA256SUMS.
# The zip holds one folder, qrn_Tolvanex-<version>/, with the files of the table below.
#
# The version is the project's, from project() in CMakeLists.txt (where the tool's --version
# and the module's version resource take it from too).
#
# The same files give the same zip, byte for byte: the entries come in the table's order, each
# with mode 644 and the time of the last commit (or SOURCE_DATE_EPOCH, where that is set), in
# UTC, with no extra attributes (zip -X: no owner, no Unix times) and no folder entries.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the zip holds, one file a line: its place in the tree, then its path in the zip's folder.
contents=(
    "dist/win64/qrn_Tolvanex.p      win64/qrn_Tolvanex.p"
    "dist/win32/qrn_Tolvanex.p      win32/qrn_Tolvanex.p"
    "dist/mac/qrn_Tolvanex.p        mac/qrn_Tolvanex.p"
    "docs/user-guide.md             user-guide.txt"
    "CHANGELOG.md                   CHANGELOG.txt"
    "LICENSE                        LICENSE.txt"
    "docs/third-party-notices.txt   third-party-notices.txt"
)

for entry in "${contents[@]}"; do
    read -r file _ <<<"$entry"
    if [[ ! -f $file ]]; then
        echo "package: $file is missing; build it first (make)" >&2
        exit 1
    fi
done

version=$(sed -n 's/^project(qrn_Tolvanex VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
    echo "package: no version in the project() line of CMakeLists.txt" >&2
    exit 1
fi
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
    if [[ -z $SOURCE_DATE_EPOCH ]]; then
        echo "package: not a git checkout; set SOURCE_DATE_EPOCH to the time of the files" >&2
        exit 1
    fi
fi
name=qrn_Tolvanex-$version
zip=$name-windows.zip

staging=$(mktemp -d dist/.package.XXXXXX)
trap 'rm -rf "$staging"' EXIT
entries=()
for entry in "${contents[@]}"; do
    read -r file path <<<"$entry"
    mkdir -p "$(dirname "$staging/$name/$path")"
    cp "$file" "$staging/$name/$path"
    chmod 644 "$staging/$name/$path"
    touch -d "@$SOURCE_DATE_EPOCH" "$staging/$name/$path"
    entries+=("$name/$path")
done
# zip writes each time as a local time: UTC, so that the zip is the same in every time zone.
(cd "$staging" && TZ=UTC zip -X -D -q "$zip" "${entries[@]}")
(cd "$staging" && sha256sum "$zip" >SHA256SUMS)
mv "$staging/$zip" "dist/$zip"
mv "$staging/SHA256SUMS" dist/SHA256SUMS
echo "package: dist/$zip, dist/SHA256SUMS"
