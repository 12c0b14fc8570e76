#!/usr/bin/env bash
# Benchmark of the boot-loader road (not a test): how many guest instructions the image
# spends from its first instruction to the kernel entry for a 20 MiB kernel-like
# payload, how many of them are the decode itself, how many bytes of its own the
# wrapper adds to the image and how large its heap is.
#
# Method. Under -icount shift=4,sleep=off QEMU's generic timer advances exactly one
# CNTVCT tick per guest instruction, and the test kernel reads CNTVCT among its first
# instructions. A boot through the image gives the instructions before the kernel; a
# direct boot of the same test kernel the same way (no image) gives those of QEMU's
# (or the test loader's) own stub and the kernel's prologue, which the difference
# removes. The image has no hook around its decode, so the decode is measured in a
# second run: testkernel/decodebench runs the same liblzma call (the same stream, taken
# from the image, with its size bytes; the same output address, an 8-byte aligned heap,
# the output bounded by the kernel's length) linked with the image's own memory
# routines, and reads CNTVCT just before and after that call. QEMU models no caches, so
# the count depends only on code and data, which are the same in both runs.
#
#   bash scripts/benchmark.sh [KERNEL_SIZE]        (default 21578468 bytes)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVA_BUILD_DIR:-$top/build}
kernel_size=${1:-21578468}

cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j 8 >/dev/null
cmake --build "$build/arm" --target decodebench.elf >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korva-benchmark.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
facts=$top/testkernel/tools/image_facts.py
fact() { python3 "$facts" "$tmp/image" --get "$1"; }

echo "Making a kernel-like payload of $kernel_size bytes and wrapping it..."
python3 "$top/testkernel/tools/pad_kernel.py" --input "$build/arm/testkernel.unstamped.bin" \
  --output "$tmp/kernel.bin" --size "$kernel_size"
"$build/mkbootimage" --kernel "$tmp/kernel.bin" --output "$tmp/image" >"$tmp/mkbootimage.log"

icount=(-icount shift=4,sleep=off)
# qemu_counter LOG ARGS...: one boot under -icount; prints the kernel's counter value.
qemu_counter() {
  local log=$1 status=0
  shift
  timeout 600 qemu-system-arm "${icount[@]}" -no-reboot -semihosting -display none \
    -serial none -monitor none "$@" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 42 ]; then
    echo "benchmark: a boot failed (exit status $status):" >&2
    cat "$log" >&2
    exit 1
  fi
  local value
  value=$(grep -a -m1 '^counter=' "$log" | cut -d= -f2)
  echo $((value))
}

virt=(-M virt -cpu cortex-a15 -m 512M)
echo "Booting under -icount (image, then the bare kernel for the baseline)..."
image_kernel_option=$(qemu_counter "$tmp/a.log" "${virt[@]}" -kernel "$tmp/image")
bare_kernel_option=$(qemu_counter "$tmp/b.log" "${virt[@]}" -kernel "$tmp/kernel.bin")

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
timeout 600 qemu-system-arm "${icount[@]}" "${virt[@]}" -no-reboot -semihosting -display none \
  -serial none -monitor none \
  -device "loader,file=$build/arm/decodebench.bin,addr=0x50000000" \
  -device "loader,file=$tmp/db.params,addr=0x50400000" \
  -device "loader,file=$tmp/stream,addr=$input" \
  -device "loader,addr=0x50000000,cpu-num=0" >"$tmp/e.log" 2>&1 </dev/null || status=$?
decode=$(grep -a -m1 '^decode.instructions=' "$tmp/e.log" | cut -d= -f2 || true)
decode_output=$(grep -a -m1 '^decode.output=' "$tmp/e.log" | cut -d= -f2 || true)
if [ "$status" -ne 42 ] || [ "$(grep -a -m1 '^decode.result=' "$tmp/e.log" | cut -d= -f2)" != 0 ] ||
   [ "$decode_output" != "$inflated" ]; then
  echo "benchmark: the decode run failed (exit status $status):" >&2
  cat "$tmp/e.log" >&2
  exit 1
fi

percent() { python3 -c "print(f'{100 * $1 / $2:.2f}')"; }
verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo met; else echo MISSED; fi; }
report_road() {
  local name=$1 total=$2
  local outside=$((total - decode))
  printf '  %-34s %13d instructions\n' "$name" "$total"
  printf '  %-34s %13d (%s%%)\n' "  decode alone" "$decode" "$(percent $decode $total)"
  printf '  %-34s %13d (%s%%)  target < 2%%: %s\n' "  everything else" "$outside" \
    "$(percent $outside $total)" "$(verdict "$outside * 50 < $total")"
}

wrapper=$(fact wrapper_bytes)
echo
echo "Kernel: $inflated bytes; payload: $input_length bytes (XZ stream and size word);" \
  "image: $(fact file_size) bytes"
echo "Guest instructions from the image's first instruction to the kernel entry:"
report_road "-kernel (the image moves)" $((image_kernel_option - bare_kernel_option))
report_road "test loader, far above (no move)" $((image_far - bare_far))
echo "Wrapper bytes in the image: $wrapper (code and read-only data $(fact code_and_rodata_bytes)," \
  "initialised data $(fact data_file_size)); headers $(fact code_start), alignment padding $(fact padding_bytes)"
echo "Heap: $heap bytes = dictionary $dictionary + $((heap - dictionary));" \
  "target <= dictionary + 65536: $(verdict "$heap <= $dictionary + 65536")"
