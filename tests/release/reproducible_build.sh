#!/bin/bash
# Builds the release twice from the same sources, in two folders of different names and depths,
# and checks that both give the same bytes: each module file and its debug file, the tool, the
# zip, the tool's archive and SHA256SUMS. Then checks the packages of one of them with
# check_package.sh.
#
#   reproducible_build.sh SOURCE_DIR VERSION WORK_DIR
#
# The sources are the files git knows in SOURCE_DIR (tracked, or new and not ignored), as they
# are in the working tree. Each copy builds only the module files and the tool (native), in the
# builds of `presets`, side by side with parallel jobs, and packs them with scripts/package.sh,
# with the time of the last commit of SOURCE_DIR (or SOURCE_DATE_EPOCH) for the packages'
# entries; the second copy packs in another time zone and with another umask. WORK_DIR is emptied first, removed when the
# builds agree, and kept for a look when they do not.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 SOURCE_DIR VERSION WORK_DIR" >&2
    exit 2
fi
source_dir=$(realpath "$1")
version=$2
work=$3
here=$(dirname "$(realpath "$0")")
jobs=${JOBS:-$(nproc)}

presets=(win64 win32 mac-x86_64 native)
compared=(win64/qrn_Tolvanex.p win64/qrn_Tolvanex.p.debug
          win32/qrn_Tolvanex.p win32/qrn_Tolvanex.p.debug mac/qrn_Tolvanex.p
          native/qrn_Tolvanex.so native/tolvanex
          "qrn_Tolvanex-$version.zip" "tolvanex-$version-linux-x86_64.tar.gz" SHA256SUMS)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}

rm -rf "$work"
copies=("$work/one/qrn_Tolvanex" "$work/second-build-folder/sources")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        tar -C "$source_dir" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null |
        tar -C "$copy" -xf -
done

# Every build of every copy at once; each one's output goes to its log.
pids=()
logs=()
for copy in "${copies[@]}"; do
    for preset in "${presets[@]}"; do
        log=$copy/build-$preset.log
        targets=(qrn_Tolvanex)
        [[ $preset == native ]] && targets+=(tolvanex)
        (cd "$copy" && cmake --preset "$preset" &&
            cmake --build --preset "$preset" --target "${targets[@]}" -j "$jobs") >"$log" 2>&1 &
        pids+=($!)
        logs+=("$log")
    done
done
built=true
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "FAIL: build failed, its log ${logs[$i]}:"
        tail -n 30 "${logs[$i]}"
        built=false
    fi
done
$built || exit 1

# The second copy packs in a time zone far from UTC and with a narrow umask: neither may show.
"${copies[0]}/scripts/package.sh" || exit 1
(umask 077 && TZ=FAR-14 "${copies[1]}/scripts/package.sh") || exit 1

failures=0
for file in "${compared[@]}"; do
    one=${copies[0]}/dist/$file
    two=${copies[1]}/dist/$file
    if cmp -s "$one" "$two"; then
        echo "same: $file ($(stat -c %s "$one") bytes)"
    else
        echo "FAIL: $file differs between the two folders: $(cmp "$one" "$two" 2>&1 | head -n 1)"
        failures=$((failures + 1))
    fi
done

bash "$here/check_package.sh" "${copies[0]}/dist" "$version" "${copies[0]}" "$SOURCE_DATE_EPOCH" ||
    failures=$((failures + 1))

if ((failures > 0)); then
    echo "the two builds are kept in $work"
    exit 1
fi
rm -rf "$work"
echo "two builds in two folders gave the same bytes"
