#!/usr/bin/env bash
# The cache, MMU and HYP routines run directly on each emulated processor through the
# processor-support probe (tests/qemu/cpu_probe): caches on with the identity map or
# protection-unit region, the translation table entry by entry, clean with and without
# the deferral flag, caches off; the table near the top of the address space, with the
# cacheable window wrapped, and with the running code straddling a MiB boundary far
# from the window; the HYP stub's hypervisor calls, and an image whose vector table
# cannot be 32-byte aligned.
source "$(dirname "$0")/lib.sh"

probe=$KORVA_ARM_DIR/cpu_probe.bin
require_file "$probe" "build the project first: cmake --build build"

# probe_params OUT KERNEL_ADDRESS [FLAGS]: the probe's parameter block.
probe_params() {
  python3 -c 'import struct, sys; open(sys.argv[1], "wb").write(struct.pack("<3I", 0x424F5250, int(sys.argv[2], 0), int(sys.argv[3], 0)))' \
    "$1" "$2" "${3:-0}"
}

# run_probe LOG MACHINE CPU MEMORY ADDRESS KERNEL [FLAGS]: the probe at ADDRESS.
run_probe() {
  local log=$1 machine=$2 cpu=$3 memory=$4 address=$5 kernel=$6 flags=${7:-0}
  probe_params "$log.params" "$kernel" "$flags"
  run_qemu "$log" -M "$machine" -cpu "$cpu" -m "$memory" -serial none \
    -device "loader,file=$probe,addr=$address" \
    -device "loader,file=$log.params,addr=$((address + 0x8000))" \
    -device "loader,addr=$address,cpu-num=0"
}

# expect_probe LOG CASE: a complete report without failures.
expect_probe() {
  if [ "$run_status" -ne "$kernel_reported" ] || ! grep -aq '^probe.end=42' "$1"; then
    fail "$2: the probe did not finish (QEMU exit status $run_status)" "$1"
    return 1
  fi
  expect_value "$1" failures 0x00000000 "$2"
}

# expect_sctlr_bits LOG CASE MASK: the caches came on with the SCTLR bits MASK set.
expect_sctlr_bits() {
  local on
  on=$(report_value "$1" sctlr.on)
  [ $((on & $3)) -eq $(($3)) ] || fail "$2: SCTLR after the cache-on step is $on, bits $3 expected" "$1"
}

# Every processor that can run ARMv5TE code, with RAM from 0 and the kernel 4 MiB up.
# MMU rows must report M, C and I; protection-unit rows C and I.
for model in arm926:0x1005 arm1026:0x1005 arm1136:0x1005 arm1176:0x1005 arm11mpcore:0x1005 \
             pxa270:0x1005 cortex-a8:0x1005 cortex-a9:0x1005 cortex-a7:0x1005 cortex-a15:0x1005 \
             arm946:0x1004 cortex-r5:0x1004; do
  cpu=${model%%:*}
  log=$work/$cpu.log
  run_probe "$log" none "$cpu" 64M 0x00100000 0x00408000
  expect_probe "$log" "$cpu" || continue
  expect_sctlr_bits "$log" "$cpu" "${model##*:}"
done

# ARMv6 with SCTLR.XP set: the ARMv4-class descriptors' bit 4 must not stop the code.
log=$work/arm1136-xp.log
run_probe "$log" none arm1136 64M 0x00100000 0x00408000 1
expect_probe "$log" arm1136-xp

# Placements on virt with 3 GiB of RAM (up to 4 GiB): code in the last MiB (no section
# above it inside the table), a window that wraps past 4 GiB, a window whose base is not
# a MiB multiple, and a call from a section below the routines far from the window.
for placement in last-mib:0xFFF10000:0x40208000 window-wraps:0x50010000:0xF8008000 \
                 window-unaligned:0x50010000:0x40048000 straddle:0x4FFFFF00:0x60008000; do
  IFS=: read -r name address kernel <<<"$placement"
  log=$work/$name.log
  run_probe "$log" virt cortex-a15 3G "$address" "$kernel"
  expect_probe "$log" "$name" || continue
  # The routines lie within 0x400 bytes of the probe's start.
  expect_value "$log" table.code "$(hex32 "(($address + 0x400) & 0xFFF00000) | 0xC0E")" "$name"
done
caller=$(report_value "$work/straddle.log" table.caller)
[ "$caller" = 0x4ff00c0e ] || fail "straddle: the caller's section is $caller, not cacheable and executable" \
  "$work/straddle.log"

# HYP mode, with and without the interrupt controller's system-register interface.
for gic in 2 3; do
  log=$work/hyp-gic$gic.log
  probe_params "$work/hyp.params" 0x40208000
  run_qemu "$log" -M "virt,virtualization=on,gic-version=$gic" -cpu cortex-a15 -m 512M -serial none \
    -kernel "$probe" -device "loader,file=$work/hyp.params,addr=$((0x40010000 + 0x8000))"
  expect_probe "$log" "hyp-gic$gic" || continue
  expect_value "$log" recorded_mode 0x0000001a "hyp-gic$gic"
  expect_value "$log" hyp.unknown 0x0badca11 "hyp-gic$gic"
  expect_value "$log" hyp.set 0x00000000 "hyp-gic$gic"
  expect_value "$log" hyp.unknown_again 0x0badca11 "hyp-gic$gic"
done

# HYP mode at an address that is not a multiple of 32: HVBAR cannot point at the vector
# table, so the status recorded for the kernel entry names SVC mode.
log=$work/hyp-unaligned.log
run_probe "$log" virt,virtualization=on cortex-a15 512M 0x40100004 0x40408000
if expect_probe "$log" hyp-unaligned; then
  expect_value "$log" recorded_mode 0x00000013 hyp-unaligned
  grep -aq '^hyp\.' "$log" && fail "hyp-unaligned: a hypervisor call was made" "$log"
fi

finish
