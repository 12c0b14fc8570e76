#!/usr/bin/env bash
# Benchmark of both roads (not a test): how many guest instructions the image spends
# from its first instruction to the kernel entry for a 20 MiB kernel-like payload, on
# the boot-loader road and on the firmware road (EDK2), how many of them are the decode
# itself, the firmware road's wall time against the firmware's own floor, how many
# bytes of its own the wrapper adds to the image and how large its heap is.
#
# Method. Under -icount shift=4,sleep=off QEMU's generic timer advances exactly one
# CNTVCT tick per guest instruction, and the test kernel reads CNTVCT among its first
# instructions (the eighth).
# - Boot-loader road: a boot through the image gives the instructions before the
#   kernel; a direct boot of the same test kernel the same way (no image) gives those
#   of QEMU's (or the test loader's) own stub and the kernel's prologue, which the
#   difference removes.
# - Firmware road: the firmware's own start-up comes before the image, so the count at
#   the image's first instruction is read in the same run: testkernel/tools/
#   entry_counter.py stops the machine at the PE/COFF entry point through QEMU's GDB
#   stub, runs one CNTVCT read there in place of the image's first word, puts the word
#   back and lets the machine go on. The kernel's counter minus that value, minus the
#   inserted read and the kernel's seven instructions before its own, is the image's
#   count: the EFI stub with the firmware services it calls, the hand-over, the decode
#   and the cache work. (Where the image lies is found in a run before: stopped at the
#   kernel's first instruction, it is the loader-code region of the memory map that
#   holds the image's magic word.) The same probe on the boot-loader road must give
#   the difference method's count; the report shows both.
# - Decode alone: the image has no hook around its decode, so it is measured in a
#   separate run: testkernel/decodebench runs the same liblzma call (the same stream,
#   taken from the image, with its size bytes; the same output address, an 8-byte
#   aligned heap, the output bounded by the kernel's length) linked with the image's
#   own memory routines, and reads CNTVCT just before and after that call. QEMU models
#   no caches, so the count depends only on code and data, which are the same in the
#   boot and in that run.
# - Wall time (no -icount): QEMU started until it ends with the test kernel's exit
#   status, the median of a few runs, for the image and for testkernel/efi_floor, the
#   smallest EFI application (it only ends the run), started the same way by the same
#   firmware: the difference is what the image adds to a firmware boot.
#
#   bash scripts/benchmark.sh [KERNEL_SIZE]        (default 21578468 bytes)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export KORVA_SOURCE_DIR=$top
export KORVA_BUILD_DIR=${KORVA_BUILD_DIR:-$top/build}
export KORVA_ARM_DIR=$KORVA_BUILD_DIR/arm
build=$KORVA_BUILD_DIR
kernel_size=${1:-21578468}
wall_runs=${KORVA_BENCHMARK_RUNS:-3}

cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j 8 >/dev/null
cmake --build "$build/arm" --target decodebench.elf efi_floor.elf >/dev/null

source "$top/tests/qemu/lib.sh"
source "$top/tests/qemu/efi_firmware.sh"
require_firmware
tmp=$work
facts=$top/testkernel/tools/image_facts.py
counter_tool=$top/testkernel/tools/entry_counter.py
fact() { python3 "$facts" "$tmp/image" --get "$1"; }
# The test kernel's instructions before its CNTVCT read.
readonly kernel_prologue=7

echo "Making a kernel-like payload of $kernel_size bytes and wrapping it..."
python3 "$top/testkernel/tools/pad_kernel.py" --input "$build/arm/testkernel.unstamped.bin" \
  --output "$tmp/kernel.bin" --size "$kernel_size"
"$build/mkbootimage" --kernel "$tmp/kernel.bin" --output "$tmp/image" >"$tmp/mkbootimage.log"

icount=(-icount shift=4,sleep=off)
quiet=(-no-reboot -semihosting -display none -monitor none)

# expect_reported LOG STATUS: the run ended with the test kernel's status.
expect_reported() {
  if [ "$2" -ne 42 ]; then
    echo "benchmark: a boot failed (exit status $2):" >&2
    cat "$1" >&2
    exit 1
  fi
}

# kernel_counter LOG: the counter value that the test kernel reported.
kernel_counter() {
  local value
  value=$(grep -a -m1 '^counter=' "$1" | cut -d= -f2)
  echo $((value))
}

# qemu_counter LOG ARGS...: one boot under -icount; prints the kernel's counter value.
qemu_counter() {
  local log=$1 status=0
  shift
  timeout 600 qemu-system-arm "${icount[@]}" "${quiet[@]}" "$@" >"$log" 2>&1 </dev/null || status=$?
  expect_reported "$log" "$status"
  kernel_counter "$log"
}

# probed_count LOG ENTRY ARGS...: one boot under -icount, stopped at ENTRY (the image's
# first instruction) for the counter there; prints the instructions from ENTRY to the
# kernel's first instruction.
probed_count() {
  local log=$1 entry=$2 status=0
  shift 2
  local socket=$log.gdb
  timeout 600 qemu-system-arm "${icount[@]}" "${quiet[@]}" "$@" -S -gdb "unix:$socket,server=on,wait=off" \
    >"$log" 2>&1 </dev/null &
  local qemu_pid=$!
  local at_entry
  at_entry=$(timeout 600 python3 "$counter_tool" "$socket" count "$entry" | cut -d= -f2) || {
    kill "$qemu_pid" 2>/dev/null || true
    echo "benchmark: no counter at 0x$(printf %x $((entry)))" >&2
    exit 1
  }
  wait "$qemu_pid" || status=$?
  expect_reported "$log" "$status"
  echo $(($(kernel_counter "$log") - at_entry - 1 - kernel_prologue))
}

virt=(-M virt -cpu cortex-a15 -m 512M -serial none)
echo "Boot-loader road under -icount (image, then the bare kernel for the baseline)..."
image_kernel_option=$(qemu_counter "$tmp/a.log" "${virt[@]}" -kernel "$tmp/image")
bare_kernel_option=$(qemu_counter "$tmp/b.log" "${virt[@]}" -kernel "$tmp/kernel.bin")
# The same count through the probe at the image's first byte (QEMU loads it at RAM
# base + 0x10000).
probed_kernel_option=$(probed_count "$tmp/a2.log" 0x40010000 "${virt[@]}" -kernel "$tmp/image")

# The test boot loader with the image far above the kernel (64 MiB into RAM): no move.
loader=0x5FF00000
python3 "$top/testkernel/tools/loader_params.py" --output "$tmp/far.params" --entry 0x44000000
loader_devices=(-device "loader,file=$build/arm/testloader.bin,addr=$loader"
  -device "loader,file=$tmp/far.params,addr=$((loader + 0x1000))"
  -device "loader,addr=$loader,cpu-num=0")
image_far=$(qemu_counter "$tmp/c.log" "${virt[@]}" "${loader_devices[@]}" \
  -device "loader,file=$tmp/image,addr=0x44000000")
bare_far=$(qemu_counter "$tmp/d.log" "${virt[@]}" "${loader_devices[@]}" \
  -device "loader,file=$tmp/kernel.bin,addr=0x44000000")

echo "Firmware road under -icount (EDK2 with -kernel: the image's place, then the count)..."
# edk2_args NAME FILE: EDK2 starting FILE through -kernel, with a fresh variable store;
# sets qemu_args.
edk2_args() {
  edk2_qemu_args "" -kernel "$2"
  local i
  for i in "${!qemu_args[@]}"; do
    if [ "${qemu_args[$i]}" = stdio ]; then qemu_args[$i]=none; fi
  done
}
edk2_args first "$tmp/image"
qemu_counter "$tmp/e0.log" "${qemu_args[@]}" >/dev/null
kernel_entry=$(grep -a -m1 '^entry=' "$tmp/e0.log" | cut -d= -f2)
edk2_args find "$tmp/image"
timeout 600 qemu-system-arm "${icount[@]}" "${quiet[@]}" "${qemu_args[@]}" -S \
  -gdb "unix:$tmp/e1.gdb,server=on,wait=off" >"$tmp/e1.log" 2>&1 </dev/null &
find_pid=$!
image_base=$(timeout 600 python3 "$counter_tool" "$tmp/e1.gdb" find "$kernel_entry" | cut -d= -f2) || {
  kill "$find_pid" 2>/dev/null || true
  echo "benchmark: the boot image was not found in the firmware's memory map" >&2
  exit 1
}
wait "$find_pid" || true
pe_entry_rva=$(python3 - "$tmp/image" <<'EOF_PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
print(struct.unpack_from("<I", data, pe + 4 + 20 + 16)[0])  # AddressOfEntryPoint
EOF_PY
)
pe_entry=$((image_base + pe_entry_rva))
edk2_args count "$tmp/image"
image_firmware=$(probed_count "$tmp/e2.log" "$pe_entry" "${qemu_args[@]}")

echo "Decoding the same stream alone..."
payload_start=$(fact payload_start)
input_length=$(($(fact payload_size) + 4))
inflated=$(fact inflated_size)
heap=$(fact heap_size)
dictionary=$(fact dictionary_size)
input=0x44000000
heap_start=0x52000000
python3 - "$tmp/image" "$payload_start" "$input_length" "$tmp/stream" <<'EOF_PY'
import sys
data = open(sys.argv[1], "rb").read()
start, length = int(sys.argv[2]), int(sys.argv[3])
open(sys.argv[4], "wb").write(data[start:start + length])
EOF_PY
python3 - "$tmp/db.params" $input $input_length 0x40008000 "$inflated" $heap_start \
  $((heap_start + heap)) <<'EOF_PY'
import struct, sys
values = [int(v, 0) for v in sys.argv[2:]]
open(sys.argv[1], "wb").write(struct.pack("<7I", 0x42444B4B, *values))
EOF_PY
status=0
timeout 600 qemu-system-arm "${icount[@]}" "${virt[@]}" "${quiet[@]}" \
  -device "loader,file=$build/arm/decodebench.bin,addr=0x50000000" \
  -device "loader,file=$tmp/db.params,addr=0x50400000" \
  -device "loader,file=$tmp/stream,addr=$input" \
  -device "loader,addr=0x50000000,cpu-num=0" >"$tmp/f.log" 2>&1 </dev/null || status=$?
decode=$(grep -a -m1 '^decode.instructions=' "$tmp/f.log" | cut -d= -f2 || true)
decode_output=$(grep -a -m1 '^decode.output=' "$tmp/f.log" | cut -d= -f2 || true)
if [ "$status" -ne 42 ] || [ "$(grep -a -m1 '^decode.result=' "$tmp/f.log" | cut -d= -f2)" != 0 ] ||
   [ "$decode_output" != "$inflated" ]; then
  echo "benchmark: the decode run failed (exit status $status):" >&2
  cat "$tmp/f.log" >&2
  exit 1
fi

echo "Wall time of the firmware road against the firmware's floor ($wall_runs runs each)..."
make_esp "$tmp/esp-image.img" "$tmp/image"
make_esp "$tmp/esp-floor.img" "$build/arm/efi_floor.efi"
# wall_seconds ARGS...: the median wall time of wall_runs QEMU runs that end with 42.
wall_seconds() {
  local times=() run start end status
  for run in $(seq "$wall_runs"); do
    status=0
    start=$(date +%s%N)
    timeout 600 qemu-system-arm "${quiet[@]}" "$@" >"$tmp/wall.log" 2>&1 </dev/null || status=$?
    end=$(date +%s%N)
    expect_reported "$tmp/wall.log" "$status"
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((wall_runs + 1) / 2))p" |
    python3 -c 'import sys; print(f"{int(sys.stdin.read()) / 1e9:.2f}")'
}
edk2_args wall "$tmp/image"
wall_edk2_image=$(wall_seconds "${qemu_args[@]}")
edk2_args wall "$build/arm/efi_floor.efi"
wall_edk2_floor=$(wall_seconds "${qemu_args[@]}")
uboot_qemu_args "" "$tmp/esp-image.img" ""
wall_uboot_image=$(wall_seconds "${qemu_args[@]/stdio/none}")
uboot_qemu_args "" "$tmp/esp-floor.img" ""
wall_uboot_floor=$(wall_seconds "${qemu_args[@]/stdio/none}")

percent() { python3 -c "print(f'{100 * $1 / $2:.2f}')"; }
verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo met; else echo MISSED; fi; }
report_road() {
  local name=$1 total=$2
  local outside=$((total - decode))
  printf '  %-38s %13d instructions\n' "$name" "$total"
  printf '  %-38s %13d (%s%%)\n' "  decode alone" "$decode" "$(percent $decode $total)"
  printf '  %-38s %13d (%s%%)  target < 2%%: %s\n' "  everything else" "$outside" \
    "$(percent $outside $total)" "$(verdict "$outside * 50 < $total")"
}
wall_line() {
  printf '  %-38s %6s s, floor %s s, the image adds %s s\n' "$1" "$2" "$3" \
    "$(python3 -c "print(f'{$2 - $3:.2f}')")"
}

wrapper=$(fact wrapper_bytes)
echo
echo "Kernel: $inflated bytes; payload: $input_length bytes (XZ stream and size word);" \
  "image: $(fact file_size) bytes"
echo "Guest instructions from the image's first instruction to the kernel entry:"
report_road "-kernel (the image moves)" $((image_kernel_option - bare_kernel_option))
report_road "test loader, far above (no move)" $((image_far - bare_far))
report_road "EDK2 -kernel (from the PE entry)" "$image_firmware"
echo "  (probe at the first instruction, -kernel: $probed_kernel_option;" \
  "difference method: $((image_kernel_option - bare_kernel_option)))"
printf '  decode: %s instructions per output byte\n' \
  "$(python3 -c "print(f'{$decode / $inflated:.1f}')")"
echo "Wall time, QEMU start to the kernel's exit (median of $wall_runs):"
wall_line "EDK2 -kernel" "$wall_edk2_image" "$wall_edk2_floor"
wall_line "U-Boot bootefi from a FAT disk" "$wall_uboot_image" "$wall_uboot_floor"
echo "Wrapper bytes in the image: $wrapper (code and read-only data $(fact code_and_rodata_bytes)," \
  "initialised data $(fact data_file_size)); headers $(fact code_start), alignment padding $(fact padding_bytes)"
echo "Heap: $heap bytes = dictionary $dictionary + $((heap - dictionary));" \
  "target <= dictionary + 65536: $(verdict "$heap <= $dictionary + 65536")"
