#!/usr/bin/env bash
# Boot-loader road entered in HYP mode (virt with the virtualization extensions): the
# kernel must be entered in HYP mode again, with HSCTLR = 0 (HYP MMU and caches off),
# IRQ and FIQ masked.
source "$(dirname "$0")/lib.sh"
require_tools

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"

check_hyp_entry() {
  local log=$1 case=$2 r2=$3
  expect_kernel_report "$log" "$case" || return 0
  expect_handover "$log" "$case" 0xffffffff "$r2" hyp 0x40008000
  expect_value "$log" hsctlr 0x00000000 "$case"
}

# QEMU's own loader enters the image in HYP mode at RAM base + 0x10000 (it must move).
log=$work/kernel-option.log
run_qemu "$log" -M virt,virtualization=on -cpu cortex-a15 -m "$virt_memory" -serial none \
  -kernel "$work/image" -append "console=ttyAMA0"
check_hyp_entry "$log" kernel-option 0x48000000

# The test boot loader, image far above the kernel (no move) and at the start of RAM.
for placement in far-above:$virt_far ram-base:$virt_ram_base; do
  log=$work/${placement%%:*}.log
  boot_virt_with_loader "$log" "$work/image" "${placement##*:}" ",virtualization=on" "" -- \
    --mode hyp --strict-alignment
  check_hyp_entry "$log" "loader-${placement%%:*}" "$(hex32 $virt_tree)"
done

finish
