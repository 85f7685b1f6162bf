#!/bin/bash
# The demo of the README: runs qrn_Tolvanex+ through tolvanex on the example earth and writes
# the edited object and its before-and-after picture under dist/demo/.
# Needs the native module and tool: dist/native/qrn_Tolvanex.so and dist/native/tolvanex.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=dist/native/tolvanex
input=examples/earth_uv_cylindrical_y.lwo
output=dist/demo/earth_uv_cylindrical_y-spun.lwo
picture=dist/demo/earth_uv_cylindrical_y-spun.svg

if [[ ! -x $tool ]]; then
    echo "demo: $tool is missing; build it first (make)" >&2
    exit 1
fi
mkdir -p dist/demo
"$tool" "$input" "$output" --svg "$picture"
echo "demo: the edited object is $output"
echo "demo: its picture (before on the left, after on the right) is $picture"
