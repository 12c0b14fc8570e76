#!/usr/bin/env bash
# Demo: sets up the machine (scripts/setup.sh), builds the project, wraps the bundled
# sample kernel (the test kernel, build/arm/testkernel.bin) into a boot image and boots
# it under QEMU (virt board, Cortex-A15, QEMU's own boot loader with -kernel), printing
# what the kernel received. The kernel's report is one key=value line per fact.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVA_BUILD_DIR:-$top/build}

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build"
cmake --build "$build" -j "$(nproc)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korva-demo.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
echo
echo "== Wrapping the sample kernel"
"$build/mkbootimage" --kernel "$build/arm/testkernel.bin" --output "$tmp/demo.img"
echo
echo "== Booting it: qemu-system-arm -M virt -cpu cortex-a15 -m 512M -kernel demo.img"
status=0
timeout 60 qemu-system-arm -M virt -cpu cortex-a15 -m 512M -no-reboot -semihosting \
  -display none -serial none -monitor none \
  -kernel "$tmp/demo.img" -append "console=ttyAMA0 korva=demo" </dev/null 2>&1 | sed 's/^/  /' \
  || status=$?
echo
if [ "$status" -eq 42 ]; then
  echo "== The kernel was entered and reported what it received (exit status 42)."
else
  echo "== The boot failed: QEMU exit status $status (42 means the kernel reported)." >&2
  exit 1
fi
