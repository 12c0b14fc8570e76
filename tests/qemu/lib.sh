# Shared helpers of the end-to-end boots under QEMU. Source it from a test script:
#
#   source "$(dirname "$0")/lib.sh"
#
# Paths come from the environment that CTest sets (KORVA_SOURCE_DIR, KORVA_BUILD_DIR,
# KORVA_ARM_DIR); run by hand, they default to this tree and its build/. Every script
# gets its own scratch directory ($work), removed on exit, so parallel runs never
# share a file. Every QEMU run is bounded by `timeout`.
#
# Success of a boot is the test kernel's exit status 42 with a complete report; 0 is
# never a pass (QEMU exits 0 on a reset, for example).

set -euo pipefail

: "${KORVA_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
: "${KORVA_BUILD_DIR:=$KORVA_SOURCE_DIR/build}"
: "${KORVA_ARM_DIR:=$KORVA_BUILD_DIR/arm}"

test_kernel_unstamped=$KORVA_ARM_DIR/testkernel.unstamped.bin
test_kernel=$KORVA_ARM_DIR/testkernel.bin
test_loader=$KORVA_ARM_DIR/testloader.bin
mkbootimage=${KORVA_MKBOOTIMAGE:-$KORVA_BUILD_DIR/mkbootimage}
pad_kernel=$KORVA_SOURCE_DIR/testkernel/tools/pad_kernel.py
loader_params=$KORVA_SOURCE_DIR/testkernel/tools/loader_params.py
monitor_tool=$KORVA_SOURCE_DIR/tests/qemu/monitor.py

# Exit status of the test kernel after a complete report.
readonly kernel_reported=42
# Seconds a boot may take; QEMU is stopped after that. A boot of a small kernel takes
# about a second, one of a 20 MiB kernel a few seconds; a script may set its own.
qemu_timeout=${KORVA_QEMU_TIMEOUT:-30}

work=$(mktemp -d "${TMPDIR:-/tmp}/korva-qemu.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

test_name=$(basename "$0" .sh)
failures=0

note() { echo "[$test_name] $*"; }

# fail MESSAGE [LOG]: report a failed check (with the log of the run, if any) and
# count it; the script goes on with its next case and exits non-zero at the end.
fail() {
  echo "[$test_name] FAIL: $1" >&2
  if [ $# -ge 2 ] && [ -f "$2" ]; then
    echo "----- $(basename "$2") -----" >&2
    head -c 20000 "$2" >&2
    echo "----- end -----" >&2
  fi
  failures=$((failures + 1))
}

# abort MESSAGE: a failure that leaves nothing sensible to test.
abort() {
  echo "[$test_name] FAIL: $1" >&2
  exit 1
}

# finish: the script's last line; exits 0 only when no check failed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "[$test_name] $failures check(s) failed" >&2
    exit 1
  fi
  note "all checks passed"
  exit 0
}

require_file() {
  [ -f "$1" ] || abort "missing $1 ($2)"
}

require_tools() {
  require_file "$test_kernel" "build the project first: cmake --build build"
  require_file "$test_loader" "build the project first: cmake --build build"
  command -v qemu-system-arm >/dev/null || abort "qemu-system-arm is missing (scripts/setup.sh)"
}

require_image_tool() {
  require_file "$mkbootimage" "the image tool; build the project first"
}

# ---------------------------------------------------------------- payloads and images

# make_kernel OUT [SIZE]: the test kernel, padded with kernel-like data to SIZE bytes
# (default: the bare kernel), its header stamped with size and CRC-32.
make_kernel() {
  local out=$1 size=${2:-0}
  python3 "$pad_kernel" --input "$test_kernel_unstamped" --output "$out" --size "$size" \
    || abort "could not make a test kernel of $size bytes"
}

# wrap_kernel KERNEL IMAGE: the boot image around KERNEL.
wrap_kernel() {
  require_image_tool
  "$mkbootimage" --kernel "$1" --output "$2" >"$work/mkbootimage.log" 2>&1 \
    || abort "mkbootimage failed on $1: $(cat "$work/mkbootimage.log")"
}

# file_size FILE
file_size() { stat -c %s "$1"; }

# image_fact IMAGE KEY: one fact about a boot image from testkernel/tools/image_facts.py
# (payload_start, payload_end, size_word, inflated_size, heap_size, file_size, ...).
image_fact() {
  python3 "$KORVA_SOURCE_DIR/testkernel/tools/image_facts.py" "$1" --get "$2" \
    || abort "cannot read $2 from $1"
}

# ---------------------------------------------------------------- device trees

# make_virt_tree OUT MEMORY BOOTARGS: the tree QEMU's virt board builds for MEMORY
# (for example 512M), with /chosen/bootargs set: the tree a boot loader would pass.
make_virt_tree() {
  local out=$1 memory=$2 bootargs=$3
  timeout 30 qemu-system-arm -M "virt,dumpdtb=$out" -cpu cortex-a15 -m "$memory" \
    -display none >/dev/null 2>&1 || abort "QEMU could not dump the virt tree"
  fdtput -t s "$out" /chosen bootargs "$bootargs" || abort "fdtput failed on $out"
}

# make_plain_tree OUT RAM_BASE RAM_SIZE BOOTARGS [CHOSEN]: a small tree with one memory
# node (one address cell, one size cell) and /chosen with bootargs and the further dts
# lines CHOSEN, for boards without a tree of their own.
make_plain_tree() {
  local out=$1 base=$2 size=$3 bootargs=$4 chosen=${5:-}
  dtc -I dts -O dtb -o "$out" - <<EOF || abort "dtc failed"
/dts-v1/;
/ {
	#address-cells = <1>;
	#size-cells = <1>;
	model = "korva-test";
	memory@$(printf %x "$base") {
		device_type = "memory";
		reg = <$base $size>;
	};
	chosen {
		bootargs = "$bootargs";
$chosen
	};
};
EOF
}

# ---------------------------------------------------------------- QEMU runs

# run_qemu LOG ARGS...: one QEMU run under timeout; semihosting output and QEMU's own
# messages go to LOG. Sets run_status (124 when the timeout stopped it).
run_qemu() {
  local log=$1
  shift
  run_status=0
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting \
    -display none -monitor none "$@" >"$log" 2>&1 </dev/null || run_status=$?
}

# Memory map of the runs with the test boot loader on the virt board (-m 512M,
# RAM 0x40000000-0x5FFFFFFF): QEMU's own tree occupies the first MiB of RAM (it is
# never used: the loader passes the tree below), the loader and its parameters sit at
# the top of RAM, the tree just below them.
readonly virt_ram_base=0x40000000
readonly virt_memory=512M
readonly virt_loader=0x5FF00000
readonly virt_tree=0x5FE00000
readonly virt_stage=0x58000000
# Far above the kernel yet in the first 128 MiB of RAM (the wrapper guesses the start of
# RAM as its running address rounded down to 128 MiB): room below for a 20 MiB kernel,
# above for the image with its heap.
readonly virt_far=0x44000000
# -M none: RAM from 0; the loader and tree sit at the top of 256 MiB.
readonly none_memory_mib=256
readonly none_loader=0x0FF00000
readonly none_tree=0x0FE00000

# boot_with_loader LOG MACHINE CPU MEMORY LOADER_ADDR FILES -- PARAMS...
#   FILES: "FILE@ADDRESS" items for -device loader; PARAMS go to loader_params.py.
# Starts the test boot loader at LOADER_ADDR with its parameter block behind it.
boot_with_loader() {
  local log=$1 machine=$2 cpu=$3 memory=$4 loader_addr=$5
  shift 5
  local devices=() item
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    item=$1
    devices+=(-device "loader,file=${item%@*},addr=${item##*@}")
    shift
  done
  [ $# -gt 0 ] && shift
  python3 "$loader_params" --output "$log.params" "$@" || abort "bad loader parameters: $*"
  "${qemu_runner:-run_qemu}" "$log" -M "$machine" -cpu "$cpu" -m "$memory" -serial none \
    -device "loader,file=$test_loader,addr=$loader_addr" \
    -device "loader,file=$log.params,addr=$((loader_addr + 0x1000))" \
    "${devices[@]}" \
    -device "loader,addr=$loader_addr,cpu-num=0"
}

# boot_virt_with_loader LOG IMAGE ADDRESS MACHINE_OPTIONS STAGING -- PARAMS...: the image
# at ADDRESS of the virt board (MACHINE_OPTIONS: "" or ",virtualization=on"), r1 =
# 0xFFFFFFFF and a virt tree at virt_tree in r2. With STAGING "stage" QEMU puts the image
# at virt_stage and the loader copies it into place after its fill (PARAMS may hold
# --fill); so it is too when ADDRESS lies in the first MiB, where QEMU keeps its own tree.
boot_virt_with_loader() {
  local log=$1 image=$2 address=$3 options=$4 staging=$5
  shift 5
  [ "${1:-}" = "--" ] && shift
  [ -f "$work/virt.dtb" ] || make_virt_tree "$work/virt.dtb" "$virt_memory" "korva test boot"
  local placement=("$image@$address") copy=()
  if [ "$staging" = stage ] || [ $((address)) -lt $((virt_ram_base + 0x100000)) ]; then
    placement=("$image@$virt_stage")
    copy=(--copy "$virt_stage" "$address" "$(file_size "$image")")
  fi
  boot_with_loader "$log" "virt$options" cortex-a15 "$virt_memory" "$virt_loader" \
    "${placement[@]}" "$work/virt.dtb@$virt_tree" -- \
    --entry "$address" --r1 0xFFFFFFFF --r2 "$virt_tree" "${copy[@]}" "$@"
}

# ---------------------------------------------------------------- the report

# report_value LOG KEY: the value of the report line KEY=..., or nothing.
report_value() {
  grep -a -m1 "^$2=" "$1" | cut -d= -f2- | tr -d '\r' || true
}

# expect_value LOG KEY VALUE CASE: the report says KEY=VALUE.
expect_value() {
  local got
  got=$(report_value "$1" "$2")
  [ "$got" = "$3" ] || fail "$4: expected $2=$3, the kernel reported '${got}'" "$1"
}

# expect_kernel_report LOG CASE: the kernel ran to the end of its report and exited
# with its status, and its body arrived intact.
expect_kernel_report() {
  local log=$1 case=$2
  if [ "$run_status" -ne "$kernel_reported" ] || ! grep -aq "^tk.end=$kernel_reported" "$log"; then
    fail "$case: the kernel did not report (QEMU exit status $run_status)" "$log"
    return 1
  fi
  expect_value "$log" body.check ok "$case"
  return 0
}

# expect_handover LOG CASE R1 R2 MODE ENTRY: the registers and state of the kernel
# entry: r0 = 0, r1, r2 as given, the mode, IRQ and FIQ masked, MMU and data cache off,
# the kernel at ENTRY.
expect_handover() {
  local log=$1 case=$2
  expect_value "$log" r0 0x00000000 "$case"
  expect_value "$log" r1 "$3" "$case"
  expect_value "$log" r2 "$4" "$case"
  expect_value "$log" mode "$5" "$case"
  expect_value "$log" entry "$6" "$case"
  expect_value "$log" irq masked "$case"
  expect_value "$log" fiq masked "$case"
  expect_value "$log" mmu off "$case"
  expect_value "$log" dcache off "$case"
}

# expect_never_entered LOG CASE: no line of the kernel's report appeared.
expect_never_entered() {
  if grep -aq '^tk\.' "$1" || [ "${run_status:-0}" -eq "$kernel_reported" ]; then
    fail "$2: the kernel was entered" "$1"
  fi
}

# hex32 VALUE: VALUE as the report writes it (0x%08x).
hex32() { printf '0x%08x' "$(($1))"; }

# run_until_halt LOG ARGS...: a QEMU run watched through its monitor (monitor.py) for
# halt_wait seconds (default: qemu_timeout - 10). Sets halt_result to "halted",
# "exited" or "running" (still going at the time limit; QEMU is then stopped), halt_pc
# to the halted program counter, and run_status.
run_until_halt() {
  local log=$1
  shift
  local socket=$log.monitor
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting \
    -display none -monitor "unix:$socket,server=on,wait=off" "$@" >"$log" 2>&1 </dev/null &
  local qemu_pid=$!
  local verdict
  verdict=$(python3 "$monitor_tool" "$socket" --seconds "${halt_wait:-$((qemu_timeout - 10))}" \
    --pid "$qemu_pid") || true
  # The monitor has asked QEMU to quit; a processor caught in an exception loop can
  # keep it from answering, so stop it after a grace period.
  local waited=0
  while kill -0 "$qemu_pid" 2>/dev/null && [ "$waited" -lt 20 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill "$qemu_pid" 2>/dev/null || true
  run_status=0
  wait "$qemu_pid" || run_status=$?
  halt_result=${verdict%% *}
  halt_pc=$(sed -n 's/.*pc=\(0x[0-9a-f]*\).*/\1/p' <<<"$verdict")
  echo "monitor: $verdict" >>"$log"
}
