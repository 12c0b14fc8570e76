#!/usr/bin/env bash
# The translation table that the cache-on step builds, read from memory while the
# kernel runs: a payload that spins at its first instruction holds the processor at the
# kernel address, and the 16 KiB below it are compared entry by entry with the identity
# map (tests/qemu/section_table.py). An ARMv5 MMU row (ARMv4-class descriptors), and the
# ARMv7 row with the image inside the cacheable window and far outside it.
source "$(dirname "$0")/lib.sh"
require_tools

printf '\xfe\xff\xff\xea' >"$work/spin.bin"   # B . : the kernel spins where it is entered
wrap_kernel "$work/spin.bin" "$work/image"

# check_table CASE KERNEL INSIDE CODE QEMU_ARGS...: boots and checks the table.
check_table() {
  local case=$1 kernel=$2 inside=$3 code=$4
  shift 4
  local log=$work/$case.log socket=$work/$case.monitor verdict
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting -display none \
    -serial none -monitor "unix:$socket,server=on,wait=off" "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  verdict=$(python3 "$KORVA_SOURCE_DIR/tests/qemu/section_table.py" "$socket" --kernel "$kernel" \
    --inside "$inside" --code "$code" --seconds "$((qemu_timeout - 10))") || true
  wait "$pid" || true
  [ "$verdict" = "table ok" ] || fail "$case: $verdict" "$log"
}

# ARM926 on realview-eb: RAM from 0, image at 0x10000, kernel at 0x8000; the window
# covers the first 256 MiB.
QEMU_AUDIO_DRV=none check_table arm926 0x8000 0xC1E 0x10000 -M realview-eb -cpu arm926 -m 128M \
  -kernel "$work/image"

# Cortex-A15 on virt with QEMU's loader: image and kernel inside the window.
check_table virt-inside 0x40008000 0xC0E 0x40010000 -M virt -cpu cortex-a15 -m 512M -kernel "$work/image"

# Cortex-A15, the image 448 MiB above the start of RAM that the tree gives: its code runs
# outside the window, and its sections must still be cacheable and executable.
make_plain_tree "$work/low.dtb" 0x40000000 0x10000000 "korva test boot"
python3 "$loader_params" --output "$work/far.params" --entry 0x5C000000 --r2 "$virt_tree"
check_table virt-far 0x40008000 0xC0E 0x5C000000 -M virt -cpu cortex-a15 -m 512M \
  -device "loader,file=$test_loader,addr=$virt_loader" \
  -device "loader,file=$work/far.params,addr=$((virt_loader + 0x1000))" \
  -device "loader,file=$work/image,addr=0x5C000000" \
  -device "loader,file=$work/low.dtb,addr=$virt_tree" \
  -device "loader,addr=$virt_loader,cpu-num=0"

finish
