#!/usr/bin/env bash
# Device-tree files named by "dtb=" on the firmware road under EDK2. The EFI shell runs
# the image from a FAT disk with a command line (startup.nsh), so the load options name
# a file on the image's own volume. Secure Boot is off in EDK2 here (no keys enrolled),
# so the file is read and replaces the firmware's tree: its marker in /chosen reaches
# the kernel. A file that is not there ends the boot before the kernel.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
make_plain_tree "$work/marker.dtb" 0x40000000 0x20000000 "from the file" \
  '		korva-test,marker = "from-dtb-file";'

# shell_disk DISK COMMAND_LINE: a FAT disk with the image as \korva.efi (not where the
# boot manager looks, so that the shell starts), the tree as \dtbs\marker.dtb and a
# startup.nsh that runs the image with COMMAND_LINE, then shuts the machine down.
shell_disk() {
  local disk=$1 command_line=$2
  rm -f "$disk"
  truncate -s 16M "$disk"
  mkfs.vfat "$disk" >/dev/null || abort "mkfs.vfat failed"
  mmd -i "$disk" ::/dtbs || abort "mmd failed"
  mcopy -i "$disk" "$work/image" ::/korva.efi || abort "mcopy failed"
  mcopy -i "$disk" "$work/marker.dtb" ::/dtbs/marker.dtb || abort "mcopy failed"
  printf 'fs0:\r\n\\korva.efi %s\r\nreset -s\r\n' "$command_line" >"$work/startup.nsh"
  mcopy -i "$disk" "$work/startup.nsh" ::/startup.nsh || abort "mcopy failed"
}

boot_shell_disk() {
  local log=$1 disk=$2
  edk2_qemu_args "" -drive "if=none,id=esp,format=raw,file=$disk" -device virtio-blk-device,drive=esp
  run_qemu "$log" "${qemu_args[@]}"
}

# The file replaces the firmware's tree; '/' in the name is the volume's '\'.
log=$work/file.log
shell_disk "$work/file.img" "console=ttyAMA0 dtb=/dtbs/marker.dtb"
boot_shell_disk "$log" "$work/file.img"
if expect_kernel_report "$log" file; then
  expect_efi_handover "$log" file svc 48
  expect_stub_messages "$log" file "Booting Korva Kernel..." "Using DTB from command line" \
    "Exiting boot services..."
  expect_value "$log" chosen.korva-test,marker '"from-dtb-file"' file
  [[ $(report_value "$log" chosen.bootargs) == *"dtb=/dtbs/marker.dtb"* ]] \
    || fail "file: the command line did not reach /chosen" "$log"
fi

# A file that is not on the volume: the boot ends with the loader's messages.
log=$work/missing.log
shell_disk "$work/missing.img" "console=ttyAMA0 dtb=dtbs/missing.dtb"
boot_shell_disk "$log" "$work/missing.img"
expect_never_entered "$log" missing
expect_stub_messages "$log" missing "Booting Korva Kernel..." 'ERROR: Failed to open file: dtbs\missing.dtb' \
  "ERROR: Failed to load device tree!"

finish
