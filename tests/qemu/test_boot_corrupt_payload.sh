#!/usr/bin/env bash
# A damaged payload must never reach the kernel. One flipped byte (in the stream
# header, in the middle of the compressed data, in the stream footer) and a stream cut
# off in its middle (the rest of the payload zeros, the image otherwise intact) must
# each end in the wrapper's halt: a branch to itself, outside the kernel. An image file
# cut short inside its payload (a boot loader that read only part of the file, RAM
# behind it holding a pattern) has lost its data as well, so it may go astray, but it
# must not enter the kernel either.
source "$(dirname "$0")/lib.sh"
require_tools

kernel_size=$((256 << 10))
make_kernel "$work/kernel.bin" "$kernel_size"
wrap_kernel "$work/kernel.bin" "$work/image"
start=$(image_fact "$work/image" payload_start)
end=$(image_fact "$work/image" payload_end)
kernel_address=$((virt_ram_base + 0x8000))

# damage IMAGE OUT KIND OFFSET [END]: flip the byte at OFFSET, zero the bytes from
# OFFSET to END, or cut the file at OFFSET.
damage() {
  python3 - "$@" <<'EOF_PY'
import sys
image, out, kind, offset = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4], 0)
data = bytearray(open(image, "rb").read())
if kind == "flip":
    data[offset] ^= 0x01
elif kind == "zero":
    end = int(sys.argv[5], 0)
    data[offset:end] = bytes(end - offset)
else:
    del data[offset:]
open(out, "wb").write(data)
EOF_PY
}

# Booted with -kernel: each must halt. Columns: case, damage.
middle=$(((start + end) / 2))
while read -r case kind args; do
  [ -z "$case" ] && continue
  log=$work/$case.log
  # shellcheck disable=SC2086
  damage "$work/image" "$work/$case.img" "$kind" $args
  run_until_halt "$log" -M virt -cpu cortex-a15 -m "$virt_memory" -serial none \
    -kernel "$work/$case.img"
  expect_never_entered "$log" "$case"
  if [ "$halt_result" != halted ]; then
    fail "$case: expected a halt, the run $halt_result" "$log"
  elif [ $((halt_pc)) -ge "$kernel_address" ] && [ $((halt_pc)) -lt $((kernel_address + kernel_size)) ]; then
    fail "$case: halted at $halt_pc, inside the kernel" "$log"
  fi
done <<EOF_CASES
flip-header flip $((start + 7))
flip-middle flip $middle
flip-footer flip $((end - 3))
cut-stream zero $middle $end
EOF_CASES

# Cut short in the middle of the payload, loaded far above the kernel by the test boot
# loader with a pattern in all RAM around it. An intact image of this size reaches its
# kernel well within the 5 seconds watched.
log=$work/truncated.log
damage "$work/image" "$work/truncated.img" cut "$middle"
halt_wait=5 qemu_runner=run_until_halt boot_virt_with_loader "$log" "$work/truncated.img" "$virt_far" "" stage -- \
  --fill "$virt_ram_base" $((0x16000000)) 0xA5A5A5A5
expect_never_entered "$log" truncated
note "truncated image: the run $halt_result${halt_pc:+ at $halt_pc}"

finish
