#!/usr/bin/env bash
# A kernel of realistic size, 21,578,468 bytes of kernel-like data: the decoder's
# dictionary in the heap, the move of a 10 MB image and the decode at full scale. The
# kernel checks the CRC-32 of every byte it received.
source "$(dirname "$0")/lib.sh"
require_tools
qemu_timeout=${KORVA_QEMU_TIMEOUT:-180}

kernel_size=21578468
make_kernel "$work/kernel.bin" "$kernel_size"
wrap_kernel "$work/kernel.bin" "$work/image"
note "image: $(file_size "$work/image") bytes, heap $(image_fact "$work/image" heap_size) bytes"

# -kernel: the image at RAM base + 0x10000 must move above the 20 MiB kernel.
log=$work/kernel-option.log
run_qemu "$log" -M virt -cpu cortex-a15 -m "$virt_memory" -serial none \
  -kernel "$work/image" -append "console=ttyAMA0"
if expect_kernel_report "$log" kernel-option; then
  expect_handover "$log" kernel-option 0xffffffff 0x48000000 svc 0x40008000
  expect_value "$log" body.size "$kernel_size" kernel-option
fi

# The test boot loader: far above (no move) and at the start of RAM (late caches, move).
for placement in far-above:$virt_far ram-base:$virt_ram_base; do
  case=${placement%%:*}
  log=$work/$case.log
  boot_virt_with_loader "$log" "$work/image" "${placement##*:}" "" "" -- --strict-alignment
  if expect_kernel_report "$log" "$case"; then
    expect_handover "$log" "$case" 0xffffffff "$(hex32 $virt_tree)" svc 0x40008000
    expect_value "$log" body.size "$kernel_size" "$case"
  fi
done

finish
