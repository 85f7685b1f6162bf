#!/bin/bash
# Makes the Wine prefix $WINEPREFIX for the Windows test runs, once. Run by CTest, which sets
# WINEPREFIX and the rest of the Wine environment (tests/CMakeLists.txt).
#
# Both Windows builds share the prefix, and their test runs may start at the same time, so the
# first one makes it under a lock and the others wait for it. A prefix left half-made by an
# interrupted run has no ready mark and is made anew.
set -euo pipefail

prefix=${WINEPREFIX:?WINEPREFIX is not set}
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9

if [[ ! -e $prefix/.ready ]]; then
    rm -rf "$prefix"
    echo "making the Wine prefix $prefix"
    wineboot --init
    wineserver --wait  # the prefix is complete once its server has written it out and ended
    touch "$prefix/.ready"
fi
