#!/bin/bash
# Checks a Windows module file as it is shipped, with the binutils of the module's own build:
#
#   check_module_file.sh OBJDUMP OBJCOPY WINDRES MODULE.p VERSION SOURCE_DIR
#
#   - no debug sections and no symbol table: they are in MODULE.p.debug beside it, which holds
#     the debug information, and which the file's .gnu_debuglink names with its CRC-32;
#   - no time stamp: the PE header's, the export directory's and the resource directory's are
#     0, and there is no debug directory;
#   - no folder of the build machine: neither file names SOURCE_DIR (the build folders lie
#     inside it);
#   - a version resource: file and product version VERSION, in numbers and in text, the
#     product's name, the file's name, a description naming the file's interface level (6 for
#     a PE32+ file, 4 for a PE32 file) and the licence.
set -euo pipefail

if [[ $# -ne 6 ]]; then
    echo "usage: $0 OBJDUMP OBJCOPY WINDRES MODULE VERSION SOURCE_DIR" >&2
    exit 2
fi
objdump=$1
objcopy=$2
windres=$3
module=$4
version=$5
source_dir=$6
debug_file=$module.debug

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The unsigned 32-bit little-endian number at a byte offset of a file.
u32_at() { od --endian=little -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Debug sections and symbols --------------------------------------------------------------
sections=$("$objdump" -h "$module" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | paste -sd ' ')
echo "sections: $sections"
for section in $sections; do
    [[ $section == .debug* || $section == .zdebug* ]] && fail "debug section $section in the file"
done
pe=$(u32_at "$module" 60)
symbol_count=$(u32_at "$module" $((pe + 16)))
echo "COFF symbols: $symbol_count"
[[ $symbol_count == 0 ]] || fail "the file carries a symbol table of $symbol_count symbols"

if [[ ! -f $debug_file ]]; then
    fail "no debug file $debug_file"
else
    "$objdump" -h "$debug_file" | grep -q ' \.debug_info ' ||
        fail "$debug_file holds no .debug_info"
    if "$objcopy" --dump-section ".gnu_debuglink=$work/link" "$module" "$work/copy" 2>/dev/null
    then
        link_name=$(tr '\0' '\n' <"$work/link" | head -n1)
        link_crc=$(u32_at "$work/link" $(($(stat -c %s "$work/link") - 4)))
        # gzip ends its output with the CRC-32 of its input, the checksum the link holds.
        debug_crc=$(gzip -c "$debug_file" | tail -c 8 | od --endian=little -An -tu4 -N4 | tr -d ' ')
        echo "debug link: $link_name, CRC-32 $link_crc (the debug file's: $debug_crc)"
        [[ $link_name == "$(basename "$debug_file")" ]] ||
            fail "the debug link names $link_name, not $(basename "$debug_file")"
        [[ $link_crc == "$debug_crc" ]] || fail "the debug link's CRC-32 is not the debug file's"
    else
        fail "no .gnu_debuglink section"
    fi
fi

# ---- Time stamps -----------------------------------------------------------------------------
dump=$("$objdump" -p "$module")
header_time=$(u32_at "$module" $((pe + 8)))
export_time=$(awk '/^Time\/Date stamp/ { print $NF }' <<<"$dump")
resource_times=$({ grep -o 'Time: [0-9a-fA-F]*' <<<"$dump" || true; } | awk '{ print $2 }' |
                 sort -u | paste -sd ' ')
# "Entry 6 ADDRESS SIZE Debug Directory", among the data directories.
debug_directory=$(awk '/Debug Directory$/ { print $3 "," $4 }' <<<"$dump")
echo "time stamps: header $header_time, exports ${export_time:-none}," \
     "resources ${resource_times:-none}; debug directory ${debug_directory:-none}"
[[ $header_time == 0 ]] || fail "the PE header's time stamp is $header_time, not 0"
[[ $export_time == 0 ]] ||
    fail "the export directory's time stamp is ${export_time:-missing}, not 0"
[[ -z $resource_times || $resource_times =~ ^0+$ ]] ||
    fail "a resource directory's time stamp is not 0: $resource_times"
[[ $debug_directory =~ ^0+,0+$ ]] || fail "the file has a debug directory ($debug_directory)"

# ---- Folders of the build machine ------------------------------------------------------------
for file in "$module" "$debug_file"; do
    [[ -f $file ]] || continue
    if grep -q -a -F "$source_dir/" "$file"; then
        fail "$(basename "$file") names the build machine's folder $source_dir"
    fi
done

# ---- Version resource ------------------------------------------------------------------------
if ! resource=$("$windres" --input-format=coff --output-format=rc "$module" 2>&1); then
    fail "windres cannot read the file's resources: $resource"
fi
# VALUE "Name", "text": the text of one string of the resource.
string_value() { sed -n "s/^ *VALUE \"$1\", \"\\(.*\\)\"\$/\\1/p" <<<"$resource"; }
numbers="${version//./, }, 0"
if grep -q 'Magic.*(PE32+)' <<<"$dump"; then level=6; else level=4; fi
echo "version resource:"
{ grep -E 'VERSION|VALUE' <<<"$resource" || true; } | sed 's/^ */    /'
grep -q "^ *FILEVERSION $numbers\$" <<<"$resource" || fail "FILEVERSION is not $numbers"
grep -q "^ *PRODUCTVERSION $numbers\$" <<<"$resource" || fail "PRODUCTVERSION is not $numbers"
[[ $(string_value FileVersion) == "$version" ]] || fail "FileVersion is not $version"
[[ $(string_value ProductVersion) == "$version" ]] || fail "ProductVersion is not $version"
[[ $(string_value ProductName) == qrn_Tolvanex ]] || fail "ProductName is not qrn_Tolvanex"
[[ $(string_value OriginalFilename) == qrn_Tolvanex.p ]] ||
    fail "OriginalFilename is not qrn_Tolvanex.p"
[[ $(string_value FileDescription) == *"interface level $level"* ]] ||
    fail "FileDescription does not name interface level $level"
[[ $(string_value LegalCopyright) == *"MIT License"* ]] ||
    fail "LegalCopyright does not name the licence, MIT License"

if ((failures > 0)); then
    echo "$module: not as shipped ($failures problems)"
    exit 1
fi
echo "$module: as shipped"
