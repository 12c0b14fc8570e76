#!/usr/bin/env bash
# Boot-loader road through the test boot loader: the image placed where the wrapper
# must take each of its placement decisions, on the virt board and on a board with RAM
# at address 0. Each boot must enter the kernel at start of RAM + 0x8000 with the
# loader's r1 and r2, in SVC mode with IRQ and FIQ masked, MMU and data cache off, its
# body intact.
source "$(dirname "$0")/lib.sh"
require_tools

kernel_size=$((1 << 20))
make_kernel "$work/kernel.bin" "$kernel_size"
wrap_kernel "$work/kernel.bin" "$work/image"
image_size=$(file_size "$work/image")
kernel_address=$((virt_ram_base + 0x8000))
kernel_end=$((kernel_address + kernel_size))

# Cases on virt (RAM 0x40000000, 512 MiB). Columns: case, image address, staging,
# expected kernel address, loader options.
#   far-above       far above the unpacked kernel: no move needed
#   above-kernel    just above the end of the unpacked kernel (32-byte aligned): no move
#   inside-kernel   above the kernel address, inside the kernel's extent: must move
#   ram-base        at the start of RAM, below the kernel address and within the caches'
#                   headroom: the caches come on late, and the image must move
#   upper-block     in the second 128 MiB of RAM: the start-of-RAM guess (the running
#                   address rounded down to 128 MiB) lies in RAM and stands
#   poisoned        far above, all RAM around the image and the kernel filled with a
#                   pattern first: nothing may rely on zeroed memory
#   relaxed         far above with unaligned accesses allowed. All other cases fault
#                   them (SCTLR.A) until the wrapper's cache-on step, which clears A on
#                   ARMv6 and ARMv7, so the kernel's view of A is not checked.
#   unmasked        far above, entered with IRQ and FIQ unmasked: the wrapper masks them
while IFS='|' read -r case address staging kernel options; do
  [ -z "$case" ] && continue
  log=$work/$case.log
  # shellcheck disable=SC2086
  boot_virt_with_loader "$log" "$work/image" "$address" "" "$staging" -- $options
  expect_kernel_report "$log" "$case" || continue
  expect_handover "$log" "$case" 0xffffffff "$(hex32 $virt_tree)" svc "$(hex32 "$kernel")"
  expect_value "$log" chosen.bootargs '"korva test boot"' "$case"
done <<EOF_CASES
far-above|$virt_far||$kernel_address|--strict-alignment
above-kernel|$(( (kernel_end + 31) & ~31 ))||$kernel_address|--strict-alignment
inside-kernel|$(( (kernel_address + kernel_size / 2) & ~31 ))||$kernel_address|--strict-alignment
ram-base|$virt_ram_base||$kernel_address|--strict-alignment
upper-block|0x50000000||0x50008000|--strict-alignment
poisoned|$virt_far|stage|$kernel_address|--strict-alignment --fill $virt_ram_base $((0x16000000)) 0xA5A5A5A5
relaxed|$virt_far||$kernel_address|
unmasked|$virt_far||$kernel_address|--strict-alignment --cpsr 0x113
EOF_CASES

# Cases on -M none (RAM from 0, 256 MiB, a plain tree at none_tree or none at all).
# Columns: case, cpu, image address, r2, loader options.
#   link-offset     at address 0, the image's link address: the kernel at 0x8000
#   armv5te         an ARMv5TE processor (arm926), image at 16 MiB
#   no-tree         r2 = 0: the wrapper keeps its start-of-RAM guess
make_plain_tree "$work/plain.dtb" 0 $((none_memory_mib << 20)) "korva plain"
while IFS='|' read -r case cpu address r2 options; do
  [ -z "$case" ] && continue
  log=$work/$case.log
  # shellcheck disable=SC2086
  boot_with_loader "$log" none "$cpu" "${none_memory_mib}M" "$none_loader" \
    "$work/image@$address" "$work/plain.dtb@$none_tree" -- \
    --entry "$address" --r1 0x183 --r2 "$r2" $options
  expect_kernel_report "$log" "$case" || continue
  expect_handover "$log" "$case" 0x00000183 "$(hex32 "$r2")" svc 0x00008000
done <<EOF_CASES
link-offset|cortex-a15|0|$none_tree|--strict-alignment
armv5te|arm926|0x01000000|$none_tree|--strict-alignment
no-tree|cortex-a15|0x01000000|0|--strict-alignment
EOF_CASES

note "image of $image_size bytes for a kernel of $kernel_size bytes"
finish
