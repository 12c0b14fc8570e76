#!/usr/bin/env bash
# Boot-loader road in HYP mode through QEMU's own loader, which puts the image below
# the end of the unpacked kernel so that it moves itself while in HYP mode: with and
# without the interrupt controller's system-register interface (gic-version=3 gives
# ID_PFR1.GIC = 1 and the ICC_HSRE path). The kernel must be entered in HYP mode with
# HSCTLR = 0, MMU and data cache off, its body intact.
source "$(dirname "$0")/lib.sh"
require_tools

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"

for gic in 2 3; do
  log=$work/gic$gic.log
  run_qemu "$log" -M "virt,virtualization=on,gic-version=$gic" -cpu cortex-a15 -m "$virt_memory" \
    -serial none -kernel "$work/image"
  expect_kernel_report "$log" "gic$gic" || continue
  expect_handover "$log" "gic$gic" 0xffffffff 0x48000000 hyp 0x40008000
  expect_value "$log" hsctlr 0x00000000 "gic$gic"
done

finish
