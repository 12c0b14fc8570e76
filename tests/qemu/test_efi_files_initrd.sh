#!/usr/bin/env bash
# The initial RAM disk on the firmware road under EDK2: started with -kernel IMAGE
# -initrd FILE, the firmware offers FILE through the load-file protocol on the RAM disk's
# vendor media path. The EFI stub loads it below its ceiling (the kernel address rounded
# down to 4 MiB, plus 512 MiB) and names it in /chosen; the bytes between
# "korva,initrd-start" and "korva,initrd-end" are read back at the kernel's first
# instruction. With "noinitrd", or without -initrd, no RAM disk reaches the kernel.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
# An odd size, so that the RAM disk ends inside its last page.
head -c $(((3 << 20) + 123)) /dev/urandom >"$work/initrd.img"
initrd_size=$(file_size "$work/initrd.img")
loaded="Loaded initrd from KORVA_EFI_INITRD_MEDIA_GUID device path"

# edk2_with_memory MEMORY ARGS...: edk2_qemu_args with MEMORY in place of the usual RAM.
edk2_with_memory() {
  local memory=$1 i
  shift
  edk2_qemu_args "" "$@"
  for i in "${!qemu_args[@]}"; do
    if [ "${qemu_args[$i]}" = -m ]; then qemu_args[$((i + 1))]=$memory; fi
  done
}

# cell_address VALUE: the address in a "<0x00000000 0x........>" report value.
cell_address() {
  if [[ $1 =~ ^\<0x00000000\ (0x[0-9a-f]{8})\>$ ]]; then echo "${BASH_REMATCH[1]}"; fi
}

# probe_initrd LOG CASE START END FILE: boots qemu_args once more, stopped at the kernel
# address of LOG, and compares the memory from START to END with FILE.
probe_initrd() {
  local log=$1 case=$2 start=$3 end=$4 file=$5
  local entry socket=$log.gdb
  entry=$(report_value "$log" entry)
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting -display none \
    -monitor none "${qemu_args[@]}" -S -gdb "unix:$socket,server=on,wait=off" \
    >"$log.probe-qemu" 2>&1 </dev/null &
  local qemu_pid=$!
  timeout $((qemu_timeout - 10)) python3 - "$KORVA_SOURCE_DIR/tests/qemu" "$socket" "$entry" "$start" "$end" \
    "$file" >"$log.probe" 2>&1 <<'PY' || true
import hashlib, sys
sys.path.insert(0, sys.argv[1])
from efi_memory_probe import Gdb
socket, entry, start, end, path = sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4], 0), int(sys.argv[5], 0), sys.argv[6]
gdb = Gdb(socket, 60)
if gdb.send("Z1,%x,4" % entry) != "OK":
    raise SystemExit("the GDB stub refused a breakpoint")
stop = gdb.send("c")
if not stop.startswith(("T05", "S05")) or gdb.register(15) != entry:
    raise SystemExit("the machine did not stop at the kernel")
held = gdb.read_memory(start, end - start)
gdb.kill()
expected = open(path, "rb").read()
print("probe.initrd=%s" % ("same" if held == expected else "different"))
PY
  kill "$qemu_pid" 2>/dev/null || true
  wait "$qemu_pid" 2>/dev/null || true
  expect_value "$log.probe" probe.initrd same "$case (RAM disk bytes at the kernel entry)"
}

# With 1 GiB of RAM the ceiling lies below the end of RAM, where the firmware would
# otherwise put the pages.
log=$work/initrd.log
edk2_with_memory 1G -kernel "$work/image" -initrd "$work/initrd.img" -append "console=ttyAMA0 korva=initrd"
run_qemu "$log" "${qemu_args[@]}"
if expect_kernel_report "$log" initrd; then
  expect_efi_handover "$log" initrd svc 48
  expect_stub_messages "$log" initrd "Booting Korva Kernel..." "$loaded" "Exiting boot services..."
  start=$(cell_address "$(report_value "$log" chosen.korva,initrd-start)")
  end=$(cell_address "$(report_value "$log" chosen.korva,initrd-end)")
  if [ -z "$start" ] || [ -z "$end" ]; then
    fail "initrd: /chosen does not name the RAM disk with two 64-bit addresses" "$log"
  else
    [ $((end - start)) -eq "$initrd_size" ] \
      || fail "initrd: $start..$end is not the $initrd_size bytes of the RAM disk" "$log"
    [ $((start % 4096)) -eq 0 ] || fail "initrd: $start is not page-aligned" "$log"
    entry=$(report_value "$log" entry)
    ceiling=$(((entry & ~0x3FFFFF) + 0x20000000))
    [ $((end)) -le "$ceiling" ] || fail "initrd: the RAM disk ends at $end, above the ceiling $(hex32 $ceiling)" "$log"
    probe_initrd "$log" initrd "$start" "$end" "$work/initrd.img"
  fi
fi

# "noinitrd": the loader is not asked, the tree names no RAM disk.
log=$work/noinitrd.log
edk2_qemu_args "" -kernel "$work/image" -initrd "$work/initrd.img" -append "console=ttyAMA0 noinitrd"
run_qemu "$log" "${qemu_args[@]}"
if expect_kernel_report "$log" noinitrd; then
  expect_efi_handover "$log" noinitrd svc 48
  expect_value "$log" chosen.korva,initrd-start "" noinitrd
  expect_value "$log" chosen.korva,initrd-end "" noinitrd
  ! grep -aqF "$loaded" "$log" || fail "noinitrd: the RAM disk was loaded all the same" "$log"
fi

# No -initrd: the firmware offers no RAM disk; nothing is reported as an error.
log=$work/none.log
edk2_qemu_args "" -kernel "$work/image" -append "console=ttyAMA0"
run_qemu "$log" "${qemu_args[@]}"
if expect_kernel_report "$log" none; then
  expect_efi_handover "$log" none svc 48
  expect_value "$log" chosen.korva,initrd-start "" none
  ! grep -aqE "$loaded|Failed to load initrd" "$log" || fail "none: a RAM disk message without a RAM disk" "$log"
fi

finish
