#!/usr/bin/env bash
# Boots the wrapped test kernel (1 MiB) on every road this machine can emulate and
# prints one table row per boot: road, firmware or board, processor, options, result
# (pass, or fail with the first check that failed) and wall time.
#
# - Boot-loader road, QEMU's own loader (-kernel): virt (Cortex-A15, Cortex-A7),
#   realview-eb (ARM926, ARM1136, ARM11MPCore, Cortex-A8, Cortex-R5, with a tree of its
#   RAM), vexpress-a9; the test boot loader on -M none for the cores that no board
#   offers (ARM946, ARM1026, PXA270, ARM1176); HYP mode on virt with and without the
#   GICv3 system-register interface.
# - Boot-loader road, U-Boot's bootz, in supervisor and in HYP mode.
# - Firmware road: U-Boot's bootefi in supervisor and in HYP mode; EDK2 from a FAT disk
#   and with -kernel, with ramfb, virtio-rng, a software TPM (swtpm), a "dtb=" file on
#   the image's volume and a RAM disk, then all devices at once. Each firmware boot is
#   stopped at the kernel's first instruction for its configuration tables
#   (tests/qemu/efi_tables_probe.py) and booted once more for the heap's place in the
#   memory map (probe_heap).
#
# Rows run in parallel (KORVA_MATRIX_JOBS, default 8), each QEMU run under timeout.
# Exit status 0 only when every row passed.
#
#   bash scripts/firmware_matrix.sh [--markdown]
#
# Paths come from KORVA_SOURCE_DIR, KORVA_BUILD_DIR and KORVA_ARM_DIR (as CTest sets
# them; by default this tree and its build/, which must be built first).
set -euo pipefail
format=text
case "${1:-}" in
  --markdown) format=markdown ;;
  "") ;;
  *) echo "usage: $0 [--markdown]" >&2; exit 2 ;;
esac

qemu_dir=$(cd "$(dirname "$0")/../tests/qemu" && pwd)
source "$qemu_dir/lib.sh"
source "$qemu_dir/efi_firmware.sh"
require_tools
require_image_tool
require_firmware
command -v swtpm >/dev/null || abort "swtpm is missing (scripts/setup.sh)"
jobs_allowed=${KORVA_MATRIX_JOBS:-8}

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
make_esp "$work/esp.img" "$work/image"
make_plain_tree "$work/realview.dtb" 0x0 0x8000000 "korva test boot"
make_plain_tree "$work/none.dtb" 0x0 $((none_memory_mib << 20)) "korva test boot"
make_plain_tree "$work/marker.dtb" 0x40000000 0x20000000 "from the file" \
  '		korva-test,marker = "from-dtb-file";'
head -c $(((2 << 20) + 77)) /dev/urandom >"$work/initrd.img"

# ---------------------------------------------------------------- checks

# check_direct LOG MIDR ENTRY MODE: a boot-loader boot on the given processor: the
# complete report, kernel at ENTRY in MODE with MMU and data cache off.
check_direct() {
  local log=$1
  expect_kernel_report "$log" boot || return 0
  expect_value "$log" midr "$2" boot
  expect_value "$log" entry "$3" boot
  expect_value "$log" mode "$4" boot
  expect_value "$log" mmu off boot
  expect_value "$log" dcache off boot
  if [ "$4" = hyp ]; then expect_value "$log" hsctlr 0x00000000 boot; fi
}

# check_firmware LOG MODE DESCRIPTOR_SIZE: a firmware boot: the complete report, the
# hand-over after a firmware boot, the stub's own messages in order and none of its
# errors or warnings; then qemu_args booted once more, stopped at the kernel, to see
# that the image's heap is not free memory in the map handed over (probe_heap).
check_firmware() {
  local log=$1
  expect_kernel_report "$log" boot || return 0
  expect_efi_handover "$log" boot "$2" "$3"
  expect_stub_messages "$log" boot "Booting Korva Kernel..." "Exiting boot services..."
  local complaint
  complaint=$(grep -a -m1 -E 'EFI stub: (ERROR|WARNING)' "$log" | tr -d '\r' || true)
  [ -z "$complaint" ] || fail "the stub complained: $complaint" "$log"
  probe_heap "$log" boot "$work/image"
}

# run_firmware LOG: boots qemu_args paused; tests/qemu/efi_tables_probe.py stops the
# machine at the kernel's first instruction, reads the configuration tables that the
# kernel finds (into LOG.tables) and lets the kernel run to its report. Sets run_status.
run_firmware() {
  local log=$1
  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting -display none \
    -monitor none "${qemu_args[@]}" -S -gdb "unix:$log.gdb,server=on,wait=off" >"$log" 2>&1 </dev/null &
  local qemu_pid=$!
  timeout $((qemu_timeout - 5)) python3 "$qemu_dir/efi_tables_probe.py" "$log.gdb" "$work/kernel.bin" \
    --ram "$virt_ram_base" 0x20000000 --pid "$qemu_pid" --seconds $((qemu_timeout - 5)) \
    >"$log.tables" 2>&1 || kill "$qemu_pid" 2>/dev/null || true
  run_status=0
  wait "$qemu_pid" || run_status=$?
}

# expect_tables LOG LIST: of the random-seed, event-log and frame-buffer tables, exactly
# LIST ("rng", "tpm", "fb" comma-separated in this order, or "none") reached the kernel.
expect_tables() {
  expect_value "$1.tables" table.ours "$2" "configuration tables at the kernel's entry"
}

# ---------------------------------------------------------------- rows

# direct BOARD CPU MEMORY MIDR ENTRY [QEMU_ARGS...]: QEMU's loader with -kernel.
direct() {
  local machine=$1 cpu=$2 memory=$3 midr=$4 entry=$5
  shift 5
  local mode=svc
  [[ $machine == *virtualization=on* ]] && mode=hyp
  QEMU_AUDIO_DRV=none run_qemu "$row_dir/boot.log" -M "$machine" -cpu "$cpu" -m "$memory" -serial none \
    -kernel "$work/image" "$@"
  check_direct "$row_dir/boot.log" "$midr" "$entry" "$mode"
}

# bare CPU MIDR: the test boot loader on -M none, the image 1 MiB into RAM.
bare() {
  boot_with_loader "$row_dir/boot.log" none "$1" "${none_memory_mib}M" "$none_loader" \
    "$work/image@0x00100000" "$work/none.dtb@$none_tree" -- \
    --entry 0x00100000 --r1 0 --r2 "$none_tree"
  check_direct "$row_dir/boot.log" "$2" 0x00008000 svc
}

# uboot COMMAND MODE: U-Boot loads the image from the FAT disk and starts it with
# bootz (boot-loader road) or bootefi (firmware road) on virt, in MODE (svc or hyp).
uboot() {
  local command=$1 mode=$2 options=""
  [ "$mode" = hyp ] && options=",virtualization=on"
  cp "$work/esp.img" "$row_dir/esp.img"
  uboot_qemu_args "$options" "$row_dir/esp.img" "console=ttyAMA0 korva=matrix"
  if [ "$command" = bootz ]; then
    make_uboot_env "$row_dir/env.img" bootdelay=0 kernel_addr_r=0x40400000 \
      'bootcmd=fatload virtio 0:0 ${kernel_addr_r} EFI/BOOT/BOOTARM.EFI; bootz ${kernel_addr_r} - ${fdtcontroladdr}'
    local i
    for i in "${!qemu_args[@]}"; do
      if [[ ${qemu_args[$i]} == if=pflash,index=1,* ]]; then
        qemu_args[$i]="if=pflash,index=1,format=raw,readonly=on,file=$row_dir/env.img"
      fi
    done
  fi
  if [ "$command" = bootz ]; then
    run_qemu "$row_dir/boot.log" "${qemu_args[@]}"
    # U-Boot passes r1 = 0 and its own tree; the image runs at 0x40400000, so the start
    # of RAM is 0x40000000.
    check_direct "$row_dir/boot.log" 0x414fc0f0 0x40008000 "$mode"
    expect_value "$row_dir/boot.log" r1 0x00000000 boot
    expect_value "$row_dir/boot.log" fdt ok boot
  else
    run_firmware "$row_dir/boot.log"
    check_firmware "$row_dir/boot.log" "$mode" 40
    expect_tables "$row_dir/boot.log" none
    expect_value "$row_dir/boot.log" chosen.bootargs '"console=ttyAMA0 korva=matrix"' boot
  fi
}

# edk2_disk: EDK2's boot manager starts \EFI\BOOT\BOOTARM.EFI from the FAT disk.
edk2_disk() {
  cp "$work/esp.img" "$row_dir/esp.img"
  edk2_qemu_args "" -drive "if=none,id=esp,format=raw,file=$row_dir/esp.img" \
    -device virtio-blk-device,drive=esp
  run_firmware "$row_dir/boot.log"
  check_firmware "$row_dir/boot.log" svc 48
  expect_tables "$row_dir/boot.log" none
  expect_stub_messages "$row_dir/boot.log" boot "Using DTB from configuration table"
}

# start_swtpm: a software TPM 2.0 on a socket of the row, serving one boot after the
# other; sets tpm_args. The row stops it by its process id (stop_swtpm).
start_swtpm() {
  mkdir -p "$row_dir/tpm"
  swtpm socket --tpm2 --tpmstate "dir=$row_dir/tpm" --ctrl "type=unixio,path=$row_dir/tpm.sock" \
    >"$row_dir/swtpm.log" 2>&1 </dev/null &
  swtpm_pid=$!
  local waited=0
  while [ ! -S "$row_dir/tpm.sock" ] && [ "$waited" -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ -S "$row_dir/tpm.sock" ] || abort "swtpm did not open its socket"
  tpm_args=(-chardev "socket,id=chrtpm,path=$row_dir/tpm.sock" -tpmdev emulator,id=tpm0,chardev=chrtpm
    -device tpm-tis-device,tpmdev=tpm0)
}

stop_swtpm() {
  kill "$swtpm_pid" 2>/dev/null || true
  wait "$swtpm_pid" 2>/dev/null || true
}

# edk2_kernel DEVICES...: EDK2 starts the image given with -kernel and a command line;
# DEVICES name what the board gets besides: ramfb, rng, tpm, initrd. The random-seed
# table must be there with virtio-rng, the event-log table with swtpm, the frame-buffer
# table with ramfb, and no other.
edk2_kernel() {
  local extra=() device initrd=0 tpm=0 tables=()
  for device in "$@"; do
    case $device in
      ramfb) extra+=(-device ramfb) ;;
      rng) extra+=(-device virtio-rng-device) ;;
      tpm) start_swtpm; tpm=1; extra+=("${tpm_args[@]}") ;;
      initrd) initrd=1; extra+=(-initrd "$work/initrd.img") ;;
    esac
  done
  local name
  for name in rng:rng tpm:tpm ramfb:fb; do
    [[ " $* " == *" ${name%%:*} "* ]] && tables+=("${name##*:}")
  done
  edk2_qemu_args "" -kernel "$work/image" -append "console=ttyAMA0 korva=matrix" "${extra[@]}"
  local log=$row_dir/boot.log
  run_firmware "$log"
  check_firmware "$log" svc 48
  if [ "$tpm" -eq 1 ]; then stop_swtpm; fi
  local joined
  joined=$(IFS=,; echo "${tables[*]:-none}")
  expect_tables "$log" "$joined"
  if [ "$initrd" -eq 1 ]; then
    # The firmware adds the RAM disk's name to the command line.
    expect_value "$log" chosen.bootargs '"console=ttyAMA0 korva=matrix initrd=initrd"' boot
    expect_stub_messages "$log" boot "Loaded initrd from KORVA_EFI_INITRD_MEDIA_GUID device path"
    local start end
    start=$(report_value "$log" chosen.korva,initrd-start | sed -n 's/^<0x00000000 \(0x[0-9a-f]*\)>$/\1/p')
    end=$(report_value "$log" chosen.korva,initrd-end | sed -n 's/^<0x00000000 \(0x[0-9a-f]*\)>$/\1/p')
    { [ -n "$start" ] && [ -n "$end" ] && [ $((end - start)) -eq "$(file_size "$work/initrd.img")" ]; } \
      || fail "/chosen does not name the RAM disk's $(file_size "$work/initrd.img") bytes" "$log"
  else
    expect_value "$log" chosen.bootargs '"console=ttyAMA0 korva=matrix"' boot
    expect_value "$log" chosen.korva,initrd-start "" boot
  fi
}

# edk2_dtb: the EFI shell runs the image from a FAT disk with "dtb=" naming a tree on
# the same volume (startup.nsh); the file's tree replaces the firmware's.
edk2_dtb() {
  local disk=$row_dir/shell.img
  truncate -s 16M "$disk"
  mkfs.vfat "$disk" >/dev/null || abort "mkfs.vfat failed"
  mmd -i "$disk" ::/dtbs || abort "mmd failed"
  mcopy -i "$disk" "$work/image" ::/korva.efi || abort "mcopy failed"
  mcopy -i "$disk" "$work/marker.dtb" ::/dtbs/marker.dtb || abort "mcopy failed"
  printf 'fs0:\r\n\\korva.efi console=ttyAMA0 dtb=/dtbs/marker.dtb\r\nreset -s\r\n' >"$row_dir/startup.nsh"
  mcopy -i "$disk" "$row_dir/startup.nsh" ::/startup.nsh || abort "mcopy failed"
  edk2_qemu_args "" -drive "if=none,id=esp,format=raw,file=$disk" -device virtio-blk-device,drive=esp
  run_firmware "$row_dir/boot.log"
  check_firmware "$row_dir/boot.log" svc 48
  expect_tables "$row_dir/boot.log" none
  expect_stub_messages "$row_dir/boot.log" boot "Using DTB from command line"
  expect_value "$row_dir/boot.log" chosen.korva-test,marker '"from-dtb-file"' boot
}

# Each row: road | firmware or board | processor | options | command.
rows=(
  "boot loader|QEMU -kernel, virt|cortex-a15||direct virt cortex-a15 512M 0x414fc0f0 0x40008000"
  "boot loader|QEMU -kernel, virt|cortex-a7||direct virt cortex-a7 512M 0x410fc075 0x40008000"
  "boot loader|QEMU -kernel, realview-eb|arm926|-dtb|direct realview-eb arm926 128M 0x41069265 0x00008000 -dtb $work/realview.dtb"
  "boot loader|QEMU -kernel, realview-eb|arm1136|-dtb|direct realview-eb arm1136 128M 0x4117b363 0x00008000 -dtb $work/realview.dtb"
  "boot loader|QEMU -kernel, realview-eb|arm11mpcore|-dtb|direct realview-eb arm11mpcore 128M 0x410fb022 0x00008000 -dtb $work/realview.dtb"
  "boot loader|QEMU -kernel, realview-eb|cortex-a8|-dtb|direct realview-eb cortex-a8 128M 0x410fc080 0x00008000 -dtb $work/realview.dtb"
  "boot loader|QEMU -kernel, realview-eb|cortex-r5|-dtb|direct realview-eb cortex-r5 128M 0x411fc153 0x00008000 -dtb $work/realview.dtb"
  "boot loader|QEMU -kernel, vexpress-a9|cortex-a9||direct vexpress-a9 cortex-a9 256M 0x410fc090 0x60008000"
  "boot loader|test loader, -M none|arm946|image at 0x100000|bare arm946 0x41059461"
  "boot loader|test loader, -M none|arm1026|image at 0x100000|bare arm1026 0x4106a262"
  "boot loader|test loader, -M none|pxa270|image at 0x100000|bare pxa270 0x69054110"
  "boot loader|test loader, -M none|arm1176|image at 0x100000|bare arm1176 0x410fb767"
  "boot loader|QEMU -kernel, virt|cortex-a15|HYP, GICv2|direct virt,virtualization=on,gic-version=2 cortex-a15 512M 0x414fc0f0 0x40008000"
  "boot loader|QEMU -kernel, virt|cortex-a15|HYP, GICv3|direct virt,virtualization=on,gic-version=3 cortex-a15 512M 0x414fc0f0 0x40008000"
  "boot loader|U-Boot bootz, virt|cortex-a15||uboot bootz svc"
  "boot loader|U-Boot bootz, virt|cortex-a15|HYP|uboot bootz hyp"
  "firmware|U-Boot bootefi, virt|cortex-a15||uboot bootefi svc"
  "firmware|U-Boot bootefi, virt|cortex-a15|HYP|uboot bootefi hyp"
  "firmware|EDK2, virt|cortex-a15|FAT disk|edk2_disk"
  "firmware|EDK2, virt|cortex-a15|-kernel|edk2_kernel"
  "firmware|EDK2, virt|cortex-a15|-kernel, ramfb|edk2_kernel ramfb"
  "firmware|EDK2, virt|cortex-a15|-kernel, virtio-rng|edk2_kernel rng"
  "firmware|EDK2, virt|cortex-a15|-kernel, swtpm|edk2_kernel tpm"
  "firmware|EDK2, virt|cortex-a15|-kernel, RAM disk|edk2_kernel initrd"
  "firmware|EDK2, virt|cortex-a15|shell, dtb= file|edk2_dtb"
  "firmware|EDK2, virt|cortex-a15|-kernel, ramfb, virtio-rng, swtpm, RAM disk|edk2_kernel ramfb rng tpm initrd"
)

# run_row INDEX COMMAND: one row in a subshell; writes its result and time to
# $work/row-INDEX/result ("pass" or "fail: REASON", then seconds).
run_row() {
  local index=$1 command=$2
  row_dir=$work/row-$index
  mkdir -p "$row_dir"
  (
    failures=0
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    $command
    end=$(date +%s%N)
    seconds=$(awk -v n=$((end - start)) 'BEGIN { printf "%.1f", n / 1e9 }')
    if [ "$failures" -eq 0 ]; then
      printf 'pass\n%s\n' "$seconds" >"$row_dir/result"
    else
      printf 'fail: %s\n%s\n' "$(first_failure "$row_dir/errors")" "$seconds" >"$row_dir/result"
    fi
  ) >"$row_dir/output" 2>"$row_dir/errors"
}

# first_failure ERRORS: the first check that failed, without the script's prefix.
first_failure() {
  local line
  line=$(grep -a -m1 'FAIL: ' "$1" | sed 's/^.*FAIL: //' || true)
  echo "${line:-no result}"
}

for index in "${!rows[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_allowed" ]; do wait -n || true; done
  run_row "$index" "${rows[$index]##*|}" &
done
wait || true

# ---------------------------------------------------------------- the table

failed=0
if [ "$format" = markdown ]; then
  echo "| road | firmware / board | processor | options | result | time |"
  echo "|---|---|---|---|---|---|"
fi
for index in "${!rows[@]}"; do
  IFS='|' read -r road board cpu options _ <<<"${rows[$index]}"
  result_file=$work/row-$index/result
  if [ -f "$result_file" ]; then
    result=$(sed -n 1p "$result_file")
    seconds=$(sed -n 2p "$result_file")
  else
    result="fail: $(first_failure "$work/row-$index/errors")"
    seconds="-"
  fi
  if [ "$result" != pass ]; then
    failed=$((failed + 1))
    echo "----- row $((index + 1)): $road, $board, $cpu, $options -----" >&2
    head -c 4000 "$work/row-$index/errors" >&2 || true
  fi
  if [ "$format" = markdown ]; then
    printf '| %s | %s | %s | %s | %s | %s s |\n' "$road" "$board" "$cpu" "${options:--}" "$result" "$seconds"
  else
    printf '%-12s %-27s %-12s %-44s %5s s  %s\n' "$road" "$board" "$cpu" "${options:--}" "$seconds" "$result"
  fi
done
echo "${#rows[@]} rows: $((${#rows[@]} - failed)) passed, $failed failed" >&2
[ "$failed" -eq 0 ]
