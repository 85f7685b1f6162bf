#!/bin/bash
# Packs the release: dist/qrn_Tolvanex-<version>.zip, the artists' package of the module files,
# dist/tolvanex-<version>-linux-x86_64.tar.gz, the tool with the native module beside it, and
# dist/SHA256SUMS, the checksums of both.
# The zip holds one folder, qrn_Tolvanex-<version>/, with the files of the first table below;
# the archive one folder, tolvanex-<version>-linux-x86_64/, with those of the second.
#
# The version is the project's, from project() in CMakeLists.txt (where the tool's --version
# and the module's version resource take it from too).
#
# The same files give the same zip, byte for byte: the entries come in the table's order, each
# with mode 644 and the time of the last commit (or SOURCE_DATE_EPOCH, where that is set), in
# UTC, with no extra attributes (zip -X: no owner, no Unix times) and no folder entries. So does
# the archive: its entries sorted by name, each with the mode of the table (the folder 755), that
# time, owner and group 0 by number and no names, compressed by gzip -n (no name or time in
# its header). Its programs are those of dist/native/ stripped of their debug information
# (objcopy --strip-debug); dist/native/ keeps them as built, for reading a crash.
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

# What the tool's archive holds, one file a line: its place in the tree, its path in the
# archive's folder, its mode. The tool finds the module beside itself.
tool_contents=(
    "dist/native/tolvanex           tolvanex                  755"
    "dist/native/qrn_Tolvanex.so    qrn_Tolvanex.so           755"
    "docs/user-guide.md             user-guide.txt            644"
    "CHANGELOG.md                   CHANGELOG.txt             644"
    "LICENSE                        LICENSE.txt               644"
    "docs/third-party-notices.txt   third-party-notices.txt   644"
)

for entry in "${contents[@]}" "${tool_contents[@]}"; do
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
zip=$name.zip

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

tool_name=tolvanex-$version-linux-x86_64
tool_archive=$tool_name.tar.gz
mkdir "$staging/$tool_name"
chmod 755 "$staging/$tool_name"
for entry in "${tool_contents[@]}"; do
    read -r file path mode <<<"$entry"
    if [[ $mode == 755 ]]; then
        objcopy --strip-debug "$file" "$staging/$tool_name/$path"
    else
        cp "$file" "$staging/$tool_name/$path"
    fi
    chmod "$mode" "$staging/$tool_name/$path"
done
# GNU tar's own format: no PAX headers, which would carry the files' access and change times.
(cd "$staging" && tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner "$tool_name" | gzip -n -9 >"$tool_archive")

(cd "$staging" && sha256sum "$zip" "$tool_archive" >SHA256SUMS)
mv "$staging/$zip" "dist/$zip"
mv "$staging/$tool_archive" "dist/$tool_archive"
mv "$staging/SHA256SUMS" dist/SHA256SUMS
echo "package: dist/$zip, dist/$tool_archive, dist/SHA256SUMS"
