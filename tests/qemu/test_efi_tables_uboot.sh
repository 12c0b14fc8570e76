#!/usr/bin/env bash
# Configuration tables for the kernel under U-Boot's bootefi on virt/cortex-a15: the
# random seed with virtio-rng, the TPM event log with a software TPM (U-Boot's TCG2 gives
# the crypto-agile format), and none of them without those devices (U-Boot has no
# graphics output here). Each case is read at the kernel's first instruction through the
# system table in /chosen; the cases run at once.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
source "$(dirname "$0")/efi_tables.sh"
require_tools
require_firmware
require_swtpm
# Many machines run at once here; give each more time than a lone boot needs.
[ -n "${KORVA_QEMU_TIMEOUT:-}" ] || qemu_timeout=60

make_kernel "$work/kernel.bin"
wrap_kernel "$work/kernel.bin" "$work/image"
make_esp "$work/esp.img" "$work/image"

# uboot_case CASE OPTIONS -- DEVICE_ARGS...: U-Boot starts the image from a disk with
# bootefi, on a board with the given devices.
uboot_case() {
  local name=$1
  shift
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  # Each run writes-locks its own disk.
  cp "$work/esp.img" "$work/$name.esp"
  uboot_qemu_args "" "$work/$name.esp" "console=ttyAMA0"
  start_table_boot "$name" "${options[@]}" -- "${qemu_args[@]}" "$@"
}

uboot_case seed -- -device virtio-rng-device
uboot_case tpm --tpm --
uboot_case none --
wait_table_boots

for name in seed none; do
  expect_table_boot "$name" 40
done
# U-Boot offers an RNG protocol through the TPM as well; its GetRNG fails there
# (EFI_DEVICE_ERROR), so the stub warns and installs no seed.
expect_table_boot tpm 40 "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL"

expect_our_tables seed rng
expect_rng_seed seed

expect_our_tables tpm tpm
expect_event_log tpm

expect_our_tables none none

finish
