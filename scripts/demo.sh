#!/usr/bin/env bash
# Demo: sets up the machine (scripts/setup.sh), builds the project, wraps the bundled
# sample kernel (the test kernel, build/arm/testkernel.bin) into a boot image and boots
# it under QEMU (virt board, Cortex-A15, QEMU's own boot loader with -kernel), then once
# more through UEFI firmware (EDK2), printing what the kernel received each time. The
# kernel's report is one key=value line per fact.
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

# The firmware road: UEFI firmware (EDK2 for 32-bit ARM) starts the same file as an EFI
# application; the EFI stub prints its messages on the firmware console, builds the
# kernel's device tree, leaves boot services and hands over to the boot wrapper.
echo
echo "== Booting it through UEFI firmware: EDK2 (AAVMF32) with -kernel demo.img"
cp /usr/share/AAVMF/AAVMF32_VARS.fd "$tmp/vars.fd"
status=0
timeout 60 qemu-system-arm -M virt -cpu cortex-a15 -m 512M -no-reboot -semihosting \
  -display none -monitor none -serial stdio -nic none -boot menu=on,splash-time=0 \
  -drive if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd \
  -drive if=pflash,format=raw,file="$tmp/vars.fd" \
  -kernel "$tmp/demo.img" -append "console=ttyAMA0 korva=demo-efi" </dev/null 2>&1 \
  | sed 's/\x1b\[[0-9;=]*[A-Za-z]//g; s/^/  /' || status=$?
echo
if [ "$status" -eq 42 ]; then
  echo "== The kernel was entered from the firmware road and reported what it received."
else
  echo "== The firmware boot failed: QEMU exit status $status (42 means the kernel reported)." >&2
  exit 1
fi
