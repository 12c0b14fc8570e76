#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), builds everything and runs every test:
# host unit tests (with sanitizers) and the end-to-end boots under QEMU.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVA_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"
