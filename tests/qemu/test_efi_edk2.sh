#!/usr/bin/env bash
# Firmware road under EDK2 (AAVMF32) on virt/cortex-a15: the boot image started as
# \EFI\BOOT\BOOTARM.EFI from a FAT disk, and with -kernel IMAGE -append TEXT. The EFI
# stub builds the kernel's tree from the firmware's, leaves boot services and hands over
# to the boot wrapper, which unpacks and enters the kernel.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
make_esp "$work/esp.img" "$work/image"

stub_messages=("Entering in SVC mode with MMU enabled" "Booting Korva Kernel..."
  "Using DTB from configuration table" "Exiting boot services...")

# From the disk, started by the boot manager: no load options, so no "bootargs".
log=$work/disk.log
edk2_qemu_args "" -drive "if=none,id=esp,format=raw,file=$work/esp.img" -device virtio-blk-device,drive=esp
run_qemu "$log" "${qemu_args[@]}"
if expect_kernel_report "$log" disk; then
  expect_efi_handover "$log" disk svc 48
  expect_stub_messages "$log" disk "${stub_messages[@]}"
  expect_value "$log" body.size $((1 << 20)) disk
  expect_value "$log" chosen.bootargs "" disk
  probe_heap "$log" disk "$work/image"
fi

# Started directly by the firmware's kernel loader, with a command line.
log=$work/kernel-option.log
edk2_qemu_args "" -kernel "$work/image" -append "console=ttyAMA0 root=/dev/vda korva=edk2"
run_qemu "$log" "${qemu_args[@]}"
if expect_kernel_report "$log" kernel-option; then
  expect_efi_handover "$log" kernel-option svc 48
  expect_stub_messages "$log" kernel-option "${stub_messages[@]}"
  expect_value "$log" chosen.bootargs '"console=ttyAMA0 root=/dev/vda korva=edk2"' kernel-option
  probe_heap "$log" kernel-option "$work/image"
fi

finish
