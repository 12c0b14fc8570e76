# Helpers of the firmware boots (EDK2 and U-Boot's bootefi on the virt board). Source it
# after lib.sh:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/efi_firmware.sh"
#
# A case builds its QEMU arguments into the array qemu_args (edk2_qemu_args,
# uboot_qemu_args), boots once for the kernel's report (run_qemu "$log" "${qemu_args[@]}")
# and once more stopped at the kernel's first instruction to check the memory map that
# the EFI stub handed over (probe_heap).

edk2_code=/usr/share/AAVMF/AAVMF32_CODE.fd
edk2_vars=/usr/share/AAVMF/AAVMF32_VARS.fd
uboot_bios=/usr/lib/u-boot/qemu_arm/u-boot.bin
probe_tool=$KORVA_SOURCE_DIR/tests/qemu/efi_memory_probe.py

require_firmware() {
  require_file "$edk2_code" "EDK2 for 32-bit ARM (qemu-efi-arm, scripts/setup.sh)"
  require_file "$edk2_vars" "EDK2 for 32-bit ARM (qemu-efi-arm, scripts/setup.sh)"
  require_file "$uboot_bios" "U-Boot for QEMU (u-boot-qemu, scripts/setup.sh)"
  command -v mkfs.vfat >/dev/null && command -v mcopy >/dev/null \
    || abort "mtools and dosfstools are missing (scripts/setup.sh)"
}

# make_esp DISK IMAGE: a FAT disk without partition table holding IMAGE as
# \EFI\BOOT\BOOTARM.EFI.
make_esp() {
  local disk=$1 image=$2
  rm -f "$disk"
  truncate -s 16M "$disk"
  mkfs.vfat "$disk" >/dev/null || abort "mkfs.vfat failed"
  mmd -i "$disk" ::/EFI ::/EFI/BOOT || abort "mmd failed"
  mcopy -i "$disk" "$image" ::/EFI/BOOT/BOOTARM.EFI || abort "mcopy failed"
}

# make_uboot_env OUT NAME=VALUE...: a U-Boot environment for the second flash bank:
# the CRC-32 of the 0x40000 - 4 bytes behind it, the NUL-separated variables and a
# closing NUL, zero-padded to 0x40000, then 0xFF to 64 MiB.
make_uboot_env() {
  local out=$1
  shift
  python3 - "$out" "$@" <<'EOF' || abort "could not write the U-Boot environment"
import struct, sys, zlib
out, variables = sys.argv[1], sys.argv[2:]
body = b"".join(v.encode() + b"\0" for v in variables) + b"\0"
body = body.ljust(0x40000 - 4, b"\0")
with open(out, "wb") as f:
    f.write((struct.pack("<I", zlib.crc32(body)) + body).ljust(64 << 20, b"\xff"))
EOF
}

# edk2_qemu_args MACHINE_OPTIONS ARGS...: EDK2 on virt/cortex-a15 with a fresh copy of
# the variable store (variables would persist between runs), then ARGS.
edk2_qemu_args() {
  local options=$1
  shift
  local vars
  vars=$(mktemp "$work/vars.XXXXXX")
  cp "$edk2_vars" "$vars"
  qemu_args=(-M "virt$options" -cpu cortex-a15 -m "$virt_memory" -serial stdio -nic none
    -boot menu=on,splash-time=0
    -drive "if=pflash,format=raw,readonly=on,file=$edk2_code"
    -drive "if=pflash,format=raw,file=$vars" "$@")
}

# uboot_qemu_args MACHINE_OPTIONS DISK BOOTARGS: U-Boot loads \EFI\BOOT\BOOTARM.EFI from
# DISK and starts it with bootefi, its own tree and BOOTARGS as the load options.
uboot_qemu_args() {
  local options=$1 disk=$2 bootargs=$3
  local env
  env=$(mktemp "$work/env.XXXXXX")
  make_uboot_env "$env" bootdelay=0 kernel_addr_r=0x40400000 "bootargs=$bootargs" \
    'bootcmd=fatload virtio 0:0 ${kernel_addr_r} EFI/BOOT/BOOTARM.EFI; bootefi ${kernel_addr_r} ${fdtcontroladdr}'
  qemu_args=(-M "virt$options" -cpu cortex-a15 -m "$virt_memory" -serial stdio -nic none
    -bios "$uboot_bios"
    -drive "if=pflash,index=1,format=raw,readonly=on,file=$env"
    -drive "if=none,id=esp,format=raw,file=$disk" -device virtio-blk-device,drive=esp)
}

# expect_efi_handover LOG CASE MODE DESCRIPTOR_SIZE: the kernel was entered as after a
# firmware boot: r0 = 0, r1 = 0xFFFFFFFF, r2 = a valid tree with the system table and the
# memory map in /chosen, MMU and data cache off, at a 2 MiB multiple + 0x8000.
expect_efi_handover() {
  local log=$1 case=$2 mode=$3 descriptor_size=$4
  expect_value "$log" r0 0x00000000 "$case"
  expect_value "$log" r1 0xffffffff "$case"
  expect_value "$log" mode "$mode" "$case"
  expect_value "$log" mmu off "$case"
  expect_value "$log" dcache off "$case"
  expect_value "$log" fdt ok "$case"
  expect_value "$log" chosen found "$case"
  local entry
  entry=$(report_value "$log" entry)
  [ -n "$entry" ] && [ $((entry % 0x200000)) -eq $((0x8000)) ] \
    || fail "$case: kernel address '$entry' is not a 2 MiB multiple + 0x8000" "$log"
  local r2
  r2=$(report_value "$log" r2)
  { [ -n "$r2" ] && [ $((r2)) -ne 0 ]; } || fail "$case: no tree in r2" "$log"
  local key
  for key in korva,uefi-system-table korva,uefi-mmap-start; do
    [[ $(report_value "$log" "chosen.$key") =~ ^\<0x00000000\ 0x[0-9a-f]{8}\>$ ]] \
      || fail "$case: /chosen $key is not a 64-bit address below 4 GiB" "$log"
  done
  expect_value "$log" chosen.korva,uefi-mmap-desc-size "<$(hex32 "$descriptor_size")>" "$case"
  local size
  size=$(report_value "$log" chosen.korva,uefi-mmap-size | tr -d '<>')
  { [ -n "$size" ] && [ $((size)) -gt 0 ] && [ $((size % descriptor_size)) -eq 0 ]; } \
    || fail "$case: memory-map size '$size' is no multiple of $descriptor_size" "$log"
  [ -n "$(report_value "$log" chosen.korva,uefi-mmap-desc-ver)" ] \
    || fail "$case: no descriptor version in /chosen" "$log"
}

# expect_stub_messages LOG CASE TEXT...: each "EFI stub: TEXT" on the firmware console,
# in this order.
expect_stub_messages() {
  local log=$1 case=$2
  shift 2
  local last=0 text line
  for text in "$@"; do
    line=$(grep -a -n -F "EFI stub: $text" "$log" | head -1 | cut -d: -f1)
    if [ -z "$line" ] || [ "$line" -le "$last" ]; then
      fail "$case: \"EFI stub: $text\" missing or out of order" "$log"
      return
    fi
    last=$line
  done
}

# probe_heap LOG CASE IMAGE: boots qemu_args once more, stopped at the kernel address
# that LOG reported, and checks that the boot image's heap is not conventional memory in
# the map that the EFI stub handed over.
probe_heap() {
  local log=$1 case=$2 image=$3
  local entry data_end heap_size
  entry=$(report_value "$log" entry)
  [ -n "$entry" ] || { fail "$case: no kernel address to stop at" "$log"; return; }
  data_end=$(($(image_fact "$image" data_start) + $(image_fact "$image" data_virtual_size)))
  heap_size=$(image_fact "$image" heap_size)
  local probe_log=$log.probe socket=$log.gdb
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting -display none \
    -monitor none "${qemu_args[@]}" -S -gdb "unix:$socket,server=on,wait=off" \
    >"$log.probe-qemu" 2>&1 </dev/null &
  local qemu_pid=$!
  timeout $((qemu_timeout - 10)) python3 "$probe_tool" "$socket" "$entry" \
    $((data_end - heap_size)) "$data_end" --seconds 30 >"$probe_log" 2>&1 || true
  kill "$qemu_pid" 2>/dev/null || true
  wait "$qemu_pid" 2>/dev/null || true
  expect_value "$probe_log" probe.heap reserved "$case (heap in the memory map)"
}
