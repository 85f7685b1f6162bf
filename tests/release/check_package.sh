#!/bin/bash
# Checks the release that scripts/package.sh packed into a dist/ folder:
#
#   check_package.sh DIST VERSION SOURCE_DIR EPOCH
#
#   - SHA256SUMS names the zip and the tool's archive, with their right checksums;
#   - the zip's one folder qrn_Tolvanex-VERSION/ holds the module files of DIST, the project's
#     licence, the notices of the third-party code in them, the user guide and the changelog,
#     each the same bytes as its file in DIST or SOURCE_DIR, and no debug file;
#   - every entry has mode 644, the time EPOCH (UTC, in the two-second steps of zip times) and
#     no extra attributes;
#   - the archive tolvanex-VERSION-linux-x86_64.tar.gz holds one folder of that name and in it
#     exactly the tool and the native module of DIST/native/ (stripped of debug information),
#     the licence, the notices, the user guide and the changelog; its entries are sorted, of
#     owner and group 0, with no names, the time EPOCH and the modes 755 (folder and programs)
#     and 644; its gzip header holds no name and no time;
#   - neither the programs in DIST/native/ nor those in the archive hold SOURCE_DIR (a build
#     path), and the archived programs need no library but the C library's;
#   - unpacked elsewhere, the archived tool tells its version and, with the module beside it
#     and no --plugin, spins an example object;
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
zip=$folder.zip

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

# ---- The tool's archive ----------------------------------------------------------------------
tool_folder=tolvanex-$version-linux-x86_64
archive=$tool_folder.tar.gz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [[ ! -f $dist/$archive ]]; then
    fail "no $dist/$archive"
else
    grep -q "  $archive\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not name $archive"
    # The name (bit 3 of the flags, byte 3) and the time (bytes 4 to 7) that gzip -n leaves out.
    header=$(head -c 8 "$dist/$archive" | od -An -tx1 | tr -d ' \n')
    [[ $header == 1f8b0800????????  && ${header:8:8} == 00000000 ]] ||
        fail "$archive: the gzip header holds a name or a time ($header)"
    # Every entry: mode, owner/group, size, date, time, path.
    listing=$(TZ=UTC tar --list --verbose --numeric-owner --full-time -zf "$dist/$archive")
    echo "archive entries:"
    sed 's/^/    /' <<<"$listing"
    time=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
    expected_entries=("drwxr-xr-x $tool_folder/")
    tool_expected=(
        "-rw-r--r--   CHANGELOG.txt             $source_dir/CHANGELOG.md"
        "-rw-r--r--   LICENSE.txt               $source_dir/LICENSE"
        "-rwxr-xr-x   qrn_Tolvanex.so           $dist/native/qrn_Tolvanex.so"
        "-rw-r--r--   third-party-notices.txt   $source_dir/docs/third-party-notices.txt"
        "-rwxr-xr-x   tolvanex                  $dist/native/tolvanex"
        "-rw-r--r--   user-guide.txt            $source_dir/docs/user-guide.md"
    )
    for row in "${tool_expected[@]}"; do
        read -r mode entry _ <<<"$row"
        expected_entries+=("$mode $tool_folder/$entry")
    done
    # In the order of the expected list, which is sorted by name.
    seen=$(awk '{print $1, $6}' <<<"$listing")
    [[ $seen == "$(printf '%s\n' "${expected_entries[@]}")" ]] ||
        fail "$archive holds other entries, modes or order than expected"
    while read -r mode owner _ day clock entry; do
        [[ $owner == 0/0 ]] || fail "$entry has the owner $owner, not 0/0"
        [[ "$day $clock" == "$time" ]] || fail "$entry has the time $day $clock, not $time"
    done <<<"$listing"
    tar -C "$scratch" -xzf "$dist/$archive"
    for row in "${tool_expected[@]}"; do
        read -r mode entry file <<<"$row"
        unpacked=$scratch/$tool_folder/$entry
        if [[ $mode == -rwx* ]]; then
            objcopy --strip-debug "$file" "$scratch/stripped"
            cmp -s "$unpacked" "$scratch/stripped" ||
                fail "$tool_folder/$entry is not $file stripped of its debug information"
            for program in "$file" "$unpacked"; do
                # Not grep -q: strings, cut short, would fail the pipe and hide the match.
                if strings -a "$program" | grep -F "$source_dir" >/dev/null; then
                    fail "$program holds the build path $source_dir"
                fi
            done
            needed=$(readelf -d "$unpacked" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
                grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)
            [[ -z $needed ]] || fail "$tool_folder/$entry needs libraries beyond libc's: $needed"
        else
            cmp -s "$unpacked" "$file" || fail "$tool_folder/$entry is not the same as $file"
        fi
    done
    tool=$scratch/$tool_folder/tolvanex
    told=$("$tool" --version 2>&1) || true
    [[ $told == "tolvanex $version" ]] || fail "the archived tool tells \"$told\" as its version"
    if ! spun=$(cd "$scratch" && "$tool" "$source_dir/examples/spider.obj" spun.obj 2>&1); then
        fail "the archived tool, with its module beside it, did not spin an example: $spun"
    elif [[ $spun != *" pairs spun, "* || ! -s $scratch/spun.obj ]]; then
        fail "the archived tool's run wrote no spun object: $spun"
    fi
fi

grep -q "^## $version " "$source_dir/CHANGELOG.md" ||
    fail "CHANGELOG.md has no section for $version"

if ((failures > 0)); then
    echo "$dist/$zip and $dist/$archive: not as released ($failures problems)"
    exit 1
fi
echo "$dist/$zip and $dist/$archive: as released"
