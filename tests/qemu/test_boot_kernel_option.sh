#!/usr/bin/env bash
# Boot-loader road through QEMU's own loader: virt/cortex-a15 with -kernel IMAGE. QEMU
# puts the image at RAM base + 0x10000, which lies inside the kernel that the image
# unpacks at RAM base + 0x8000, so the image must move out of the way first.
source "$(dirname "$0")/lib.sh"
require_tools

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"

log=$work/boot.log
run_qemu "$log" -M virt -cpu cortex-a15 -m "$virt_memory" -serial none \
  -kernel "$work/image" -append "console=ttyAMA0 root=/dev/vda"
if expect_kernel_report "$log" kernel-option; then
  expect_handover "$log" kernel-option 0xffffffff 0x48000000 svc 0x40008000
  expect_value "$log" body.size $((1 << 20)) kernel-option
  expect_value "$log" fdt ok kernel-option
  expect_value "$log" chosen.bootargs '"console=ttyAMA0 root=/dev/vda"' kernel-option
fi

finish
