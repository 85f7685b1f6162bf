#!/bin/bash
# Checks what a built module file shows a host, with the binutils of the module's own build:
#
#   check_exports.sh elf NM MODULE.so
#       the only defined dynamic symbol is _mod_descrip;
#   check_exports.sh pe OBJDUMP MODULE.p
#       the export directory is named qrn_Tolvanex.p and holds one export, _mod_descrip, by name
#       with ordinal 1; the DLLs it imports from are among KERNEL32.dll and msvcrt.dll.
#
# Any symbol more, any import of another DLL (libwinpthread-1.dll, libstdc++-6.dll, ...) fails.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 elf|pe TOOL MODULE" >&2
    exit 2
fi
kind=$1
tool=$2
module=$3

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

case $kind in
elf)
    symbols=$("$tool" -D --defined-only "$module" | awk '{ print $NF }' | sort | paste -sd ' ')
    echo "defined dynamic symbols: $symbols"
    [[ $symbols == "_mod_descrip" ]] || fail "expected only _mod_descrip"
    ;;
pe)
    dump=$("$tool" -p "$module")
    # The export directory, from its heading to the next section of the dump.
    exports=$(awk '/^The Export Tables/ { inside = 1; next }
                   inside && /^(The |PE File )/ { inside = 0 }
                   inside' <<<"$dump")
    name=$(awk '/^Name[ \t]/ { print $3 }' <<<"$exports")
    base=$(awk '$1 == "Ordinal" && $2 == "Base" { print $3 }' <<<"$exports")
    # Address table rows "[   0] +base[   1] c000 Export RVA": the ordinals that are exported.
    ordinals=$(sed -n 's/^\s*\[ *[0-9]*\] +base\[ *\([0-9]*\)\].*/\1/p' <<<"$exports" |
               paste -sd ' ')
    # Name table rows "[   0] _mod_descrip", after their heading: address table index and name.
    names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
                 inside && /^[ \t]*\[/ { gsub(/[\[\]]/, " "); print $1 + base ":" $2 }' \
                base="${base:-0}" <<<"$exports" | paste -sd ' ')
    dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -u | paste -sd ' ')

    echo "export directory name: ${name:-none}"
    echo "exported ordinals: ${ordinals:-none}"
    echo "exported names (ordinal:name): ${names:-none}"
    echo "imported DLLs: ${dlls:-none}"

    [[ $name == "qrn_Tolvanex.p" ]] || fail "expected the export directory name qrn_Tolvanex.p"
    [[ $ordinals == "1" ]] || fail "expected exactly one export, ordinal 1"
    [[ $names == "1:_mod_descrip" ]] || fail "expected exactly one named export, 1:_mod_descrip"
    for dll in $dlls; do
        case ${dll,,} in
        kernel32.dll | msvcrt.dll) ;;
        *) fail "imports from $dll" ;;
        esac
    done
    ;;
*)
    echo "unknown kind $kind (elf or pe)" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
    echo "$module: export surface differs from the module's ($failures problems)"
    exit 1
fi
echo "$module: export surface as expected"
