#!/usr/bin/env bash
# The wrapped test kernel booted through the boot-loader road on every emulated
# processor that can run the image, each reaching its own row of the processor table:
# the kernel must be entered with the MMU (or protection unit) and the data cache off
# and its body intact, on the processor the run asked for.
source "$(dirname "$0")/lib.sh"
require_tools

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"

# check_boot LOG CASE MIDR ENTRY: a complete report from the given processor, kernel at
# ENTRY with caches and MMU off.
check_boot() {
  local log=$1 case=$2
  expect_kernel_report "$log" "$case" || return 0
  expect_value "$log" midr "$3" "$case"
  expect_value "$log" entry "$4" "$case"
  expect_value "$log" mmu off "$case"
  expect_value "$log" dcache off "$case"
}

# virt, QEMU's own loader (image at RAM base + 0x10000, kernel at RAM base + 0x8000).
for model in cortex-a15:0x414fc0f0 cortex-a7:0x410fc075; do
  cpu=${model%%:*}
  log=$work/virt-$cpu.log
  run_qemu "$log" -M virt -cpu "$cpu" -m 512M -serial none -kernel "$work/image"
  check_boot "$log" "virt-$cpu" "${model##*:}" 0x40008000
done

# realview-eb with a tree of its RAM (RAM from 0, image at 0x10000).
make_plain_tree "$work/realview.dtb" 0x0 0x8000000 "korva test boot"
for model in arm926:0x41069265 arm1136:0x4117b363 arm11mpcore:0x410fb022 cortex-a8:0x410fc080 \
             cortex-r5:0x411fc153; do
  cpu=${model%%:*}
  log=$work/realview-$cpu.log
  QEMU_AUDIO_DRV=none run_qemu "$log" -M realview-eb -cpu "$cpu" -m 128M -serial none \
    -kernel "$work/image" -dtb "$work/realview.dtb"
  check_boot "$log" "realview-$cpu" "${model##*:}" 0x00008000
done

# vexpress-a9 (RAM from 0x60000000).
log=$work/vexpress-a9.log
QEMU_AUDIO_DRV=none run_qemu "$log" -M vexpress-a9 -cpu cortex-a9 -m 256M -serial none -kernel "$work/image"
check_boot "$log" vexpress-a9 0x410fc090 0x60008000

# -M none with the test boot loader: the image 1 MiB into RAM, a tree of the 256 MiB.
make_plain_tree "$work/none.dtb" 0x0 $((none_memory_mib << 20)) "korva test boot"
for model in arm946:0x41059461 arm1026:0x4106a262 pxa270:0x69054110 arm1176:0x410fb767; do
  cpu=${model%%:*}
  log=$work/none-$cpu.log
  boot_with_loader "$log" none "$cpu" "${none_memory_mib}M" "$none_loader" \
    "$work/image@0x00100000" "$work/none.dtb@$none_tree" -- \
    --entry 0x00100000 --r1 0 --r2 "$none_tree"
  check_boot "$log" "none-$cpu" "${model##*:}" 0x00008000
done

finish
