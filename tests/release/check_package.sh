#!/bin/bash
# Checks the release that scripts/package.sh packed into a dist/ folder:
#
#   check_package.sh DIST VERSION SOURCE_DIR EPOCH
#
#   - SHA256SUMS names the zip, with its right checksum;
#   - the zip's one folder qrn_Tolvanex-VERSION/ holds the module files of DIST, the project's
#     licence, the notices of the third-party code in them, the user guide and the changelog,
#     each the same bytes as its file in DIST or SOURCE_DIR, and no debug file;
#   - every entry has mode 644, the time EPOCH (UTC, in the two-second steps of zip times) and
#     no extra attributes;
#   - the changelog has a section for VERSION.
set -euo pipefail

if [[ $# -ne 4 ]]; then
    echo "usage: $0 DIST VERSION SOURCE_DIR EPOCH" >&2
    exit 2
fi
dist=$1
version=$2
source_dir=$3
epoch=$4
folder=qrn_Tolvanex-$version
zip=$folder-windows.zip

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if [[ ! -f $dist/$zip ]]; then
    echo "FAIL: no $dist/$zip"
    exit 1
fi

# ---- Checksums -------------------------------------------------------------------------------
if [[ ! -f $dist/SHA256SUMS ]]; then
    fail "no SHA256SUMS beside the zip"
else
    echo "SHA256SUMS: $(cat "$dist/SHA256SUMS")"
    grep -q "  $zip\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not name $zip"
    (cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) ||
        fail "SHA256SUMS does not match"
fi

# ---- What the zip holds ----------------------------------------------------------------------
entries=$(zipinfo -1 "$dist/$zip")
echo "entries:"
sed 's/^/    /' <<<"$entries"
expected=(
    "win64/qrn_Tolvanex.p      $dist/win64/qrn_Tolvanex.p"
    "win32/qrn_Tolvanex.p      $dist/win32/qrn_Tolvanex.p"
    "mac/qrn_Tolvanex.p        $dist/mac/qrn_Tolvanex.p"
    "LICENSE.txt               $source_dir/LICENSE"
    "third-party-notices.txt   $source_dir/docs/third-party-notices.txt"
    "user-guide.txt            $source_dir/docs/user-guide.md"
    "CHANGELOG.txt             $source_dir/CHANGELOG.md"
)
for pair in "${expected[@]}"; do
    read -r entry file <<<"$pair"
    if ! grep -qxF "$folder/$entry" <<<"$entries"; then
        fail "no $folder/$entry in the zip"
    elif ! unzip -p "$dist/$zip" "$folder/$entry" | cmp -s - "$file"; then
        fail "$folder/$entry is not the same as $file"
    fi
done
while read -r entry; do
    [[ $entry == "$folder/"* ]] || fail "$entry lies outside the folder $folder/"
    [[ $entry == *.debug ]] && fail "debug file $entry in the zip"
done <<<"$entries"

# ---- Entry attributes ------------------------------------------------------------------------
# zip rounds an odd second up to the next even one.
time=$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
while read -r mode _ _ _ _ _ stamp entry; do
    [[ $mode == -rw-r--r-- ]] || fail "$entry has mode $mode, not -rw-r--r--"
    [[ $stamp == "$time" ]] || fail "$entry has the time $stamp, not $time"
done < <(zipinfo -T "$dist/$zip" | grep -E '^[-d]')
extra=$(zipinfo -v "$dist/$zip" | grep -c 'length of extra field: *[1-9]' || true)
((extra == 0)) || fail "$extra entries carry extra attributes"

grep -q "^## $version " "$source_dir/CHANGELOG.md" ||
    fail "CHANGELOG.md has no section for $version"

if ((failures > 0)); then
    echo "$dist/$zip: not as released ($failures problems)"
    exit 1
fi
echo "$dist/$zip: as released"
