#!/usr/bin/env bash
# The instruments of the other boots: the test kernel reports what it was entered with
# (registers, mode, its own body, /chosen, faults) and the test boot loader enters it
# as its parameter block says. Booted directly, without a boot image.
source "$(dirname "$0")/lib.sh"
require_tools

# QEMU's direct loader on virt: a raw file goes to RAM base + 0x10000.
log=$work/direct.log
run_qemu "$log" -M virt -cpu cortex-a15 -m "$virt_memory" -serial none \
  -kernel "$test_kernel" -append 'console=ttyAMA0 quote="x"'
if expect_kernel_report "$log" direct; then
  expect_handover "$log" direct 0xffffffff 0x48000000 svc 0x40010000
  expect_value "$log" fdt ok direct
  expect_value "$log" chosen found direct
  expect_value "$log" chosen.bootargs '"console=ttyAMA0 quote=\x22x\x22"' direct
  expect_value "$log" body.size "$(file_size "$test_kernel")" direct
fi

# /chosen as the firmware road leaves it: strings quoted, cells in hex.
efi_chosen='		korva,uefi-system-table = /bits/ 64 <0x5e7f0018>;
		korva,uefi-mmap-start = /bits/ 64 <0x5c000000>;
		korva,uefi-mmap-size = <0x900>;
		korva,uefi-mmap-desc-size = <0x30>;
		korva,uefi-mmap-desc-ver = <1>;
		korva,initrd-start = <0x48000000>;
		korva,initrd-end = <0x48123456>;
		linux,odd = [01 02 03];
		empty;'
make_plain_tree "$work/efi.dtb" 0 0x10000000 "root=/dev/vda" "$efi_chosen"
log=$work/chosen.log
boot_with_loader "$log" none cortex-a15 "${none_memory_mib}M" "$none_loader" \
  "$test_kernel@0x100000" "$work/efi.dtb@$none_tree" -- \
  --entry 0x100000 --r0 0x11 --r1 0xFFFFFFFF --r2 "$none_tree"
if expect_kernel_report "$log" chosen; then
  expect_value "$log" r0 0x00000011 chosen
  expect_value "$log" r2 "$(hex32 $none_tree)" chosen
  expect_value "$log" chosen.bootargs '"root=/dev/vda"' chosen
  expect_value "$log" chosen.korva,uefi-system-table '<0x00000000 0x5e7f0018>' chosen
  expect_value "$log" chosen.korva,uefi-mmap-start '<0x00000000 0x5c000000>' chosen
  expect_value "$log" chosen.korva,uefi-mmap-size '<0x00000900>' chosen
  expect_value "$log" chosen.korva,uefi-mmap-desc-size '<0x00000030>' chosen
  expect_value "$log" chosen.korva,uefi-mmap-desc-ver '<0x00000001>' chosen
  expect_value "$log" chosen.korva,initrd-start '<0x48000000>' chosen
  expect_value "$log" chosen.korva,initrd-end '<0x48123456>' chosen
  expect_value "$log" chosen.linux,odd '[01 02 03]' chosen
  expect_value "$log" chosen.empty '' chosen
fi

# Modes, processors and strictness the loader can set up. Columns: case, machine,
# cpu, loader parameters, expected mode, expected alignment, expected counter.
while IFS='|' read -r case machine cpu params mode alignment counter; do
  [ -z "$case" ] && continue
  log=$work/$case.log
  # shellcheck disable=SC2086
  boot_with_loader "$log" "$machine" "$cpu" "${none_memory_mib}M" "$none_loader" \
    "$test_kernel@0x100000" -- --entry 0x100000 --r1 0x183 $params
  expect_kernel_report "$log" "$case" || continue
  expect_value "$log" r1 0x00000183 "$case"
  expect_value "$log" mode "$mode" "$case"
  expect_value "$log" alignment "$alignment" "$case"
  [ "$counter" = none ] && expect_value "$log" counter none "$case"
  [ "$counter" = some ] && [ "$(report_value "$log" counter)" = none ] && fail "$case: no counter" "$log"
done <<'EOF_CASES'
svc-masked|none|cortex-a15|--mode svc|svc|relaxed|some
svc-strict|none|cortex-a15|--mode svc --strict-alignment|svc|strict|some
armv5te|none|arm926|--mode svc --strict-alignment|svc|strict|none
EOF_CASES

# HYP mode needs the virt board with the virtualization extensions; the kernel's first
# byte goes high in RAM.
log=$work/hyp.log
boot_with_loader "$log" virt,virtualization=on cortex-a15 "$virt_memory" "$virt_loader" \
  "$test_kernel@0x50000000" -- --entry 0x50000000 --mode hyp
if expect_kernel_report "$log" hyp; then
  expect_value "$log" mode hyp hyp
  [ -n "$(report_value "$log" hsctlr)" ] || fail "hyp: no hsctlr line" "$log"
fi
log=$work/hyp-refused.log
boot_with_loader "$log" virt cortex-a15 "$virt_memory" "$virt_loader" \
  "$test_kernel@0x50000000" -- --entry 0x50000000 --mode hyp
[ "$run_status" -eq 5 ] || fail "hyp-refused: HYP outside HYP mode must be refused (status $run_status)" "$log"

# A damaged body, bad trees and a tree address outside memory: reported, never a hang.
make_kernel "$work/padded.bin" 65536
python3 - "$work/padded.bin" "$work/damaged.bin" <<'EOF_PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[40000] ^= 0x10
open(sys.argv[2], "wb").write(data)
EOF_PY
python3 - "$work/efi.dtb" "$work" <<'EOF_PY'
import struct, sys
tree = open(sys.argv[1], "rb").read()
off_struct, = struct.unpack_from(">I", tree, 8)
# The total size cut below the structure block.
short = bytearray(tree); struct.pack_into(">I", short, 4, off_struct + 8)
open(sys.argv[2] + "/short.dtb", "wb").write(short)
# An unknown token in place of the first property.
token = bytearray(tree); struct.pack_into(">I", token, off_struct + 8, 0x77)
open(sys.argv[2] + "/token.dtb", "wb").write(token)
# A property length running past the block.
length = bytearray(tree); struct.pack_into(">I", length, off_struct + 12, 0x7FFFFFF0)
open(sys.argv[2] + "/length.dtb", "wb").write(length)
EOF_PY
while IFS='|' read -r case kernel tree r2 key value; do
  [ -z "$case" ] && continue
  log=$work/$case.log
  files=("$kernel@0x100000")
  [ -n "$tree" ] && files+=("$tree@$none_tree")
  boot_with_loader "$log" none cortex-a15 "${none_memory_mib}M" "$none_loader" \
    "${files[@]}" -- --entry 0x100000 --r2 "$r2"
  if [ "$key" = tk.fault ]; then
    [ "$run_status" -eq 3 ] || fail "$case: expected the fault exit 3, got $run_status" "$log"
    expect_value "$log" tk.fault "$value" "$case"
    continue
  fi
  [ "$run_status" -eq "$kernel_reported" ] || fail "$case: exit status $run_status" "$log"
  expect_value "$log" "$key" "$value" "$case"
done <<EOF_CASES
padded|$work/padded.bin||0|body.check|ok
damaged|$work/damaged.bin||0|body.check|bad
short-tree|$test_kernel|$work/short.dtb|$none_tree|fdt|bad
bad-token|$test_kernel|$work/token.dtb|$none_tree|fdt|bad
long-property|$test_kernel|$work/length.dtb|$none_tree|fdt|bad
no-tree|$test_kernel||0x8000|fdt|none
outside-memory|$test_kernel||0xF0000000|tk.fault|dabt
EOF_CASES

finish
