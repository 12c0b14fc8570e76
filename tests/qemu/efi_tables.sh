# Helpers of the configuration-table boots. Source it after lib.sh and efi_firmware.sh:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/efi_firmware.sh"
#   source "$(dirname "$0")/efi_tables.sh"
#
# One run per case: QEMU starts paused, efi_tables_probe.py stops it at the kernel's first
# instruction, reads the configuration tables that the kernel finds through the system
# table in /chosen and detaches; the kernel then runs to its report. The cases of a script
# run in parallel: start_table_boot launches one in the background, wait_table_boots waits
# for all, and the checks read the files that each case CASE left behind:
#   $work/CASE.log     firmware console, the kernel's report, QEMU's own messages
#   $work/CASE.probe   the probe's key=value lines
#   $work/CASE.status  QEMU's exit status
#   $work/CASE.prompt  when the mode listing's key prompt appeared (seconds since the epoch)

tables_probe=$KORVA_SOURCE_DIR/tests/qemu/efi_tables_probe.py
# The kernel inside the boot image: the probe knows it by its first bytes.
tables_kernel=$work/kernel.bin
# RAM of the virt board with -m 512M, where the probe looks for the kernel.
readonly virt_ram_size=0x20000000
readonly listing_prompt="Press any key to continue (or wait 10 seconds)"

# Every process a case starts is written to $work/CASE.pids; whatever still runs when the
# script ends is stopped by its PID.
stop_table_boots() {
  local file pid
  for file in "$work"/*.pids; do
    [ -f "$file" ] || continue
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$file"
  done
}
trap 'stop_table_boots; cleanup' EXIT
trap 'exit 143' TERM INT

require_swtpm() {
  command -v swtpm >/dev/null || abort "swtpm is missing (scripts/setup.sh)"
}

# start_swtpm BASE: a software TPM 2.0 with its state in BASE.tpm, serving one QEMU
# connection on BASE.tpm/socket (it ends when QEMU closes it). Sets swtpm_pid.
start_swtpm() {
  local base=$1
  mkdir -p "$base.tpm"
  swtpm socket --tpm2 --ctrl "type=unixio,path=$base.tpm/socket" --tpmstate "dir=$base.tpm" \
    --terminate >"$base.swtpm.log" 2>&1 &
  swtpm_pid=$!
  echo "$swtpm_pid" >>"$base.pids"
  local waited=0
  while [ ! -S "$base.tpm/socket" ] && [ "$waited" -lt 100 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
}

# watch_for_prompt LOG BASE QEMU_PID SEND_KEY: waits until LOG shows the listing's key
# prompt, notes the time in BASE.prompt and, with SEND_KEY 1, types a key on the serial
# console (file descriptor 3).
watch_for_prompt() {
  local log=$1 base=$2 qemu_pid=$3 send_key=$4
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if grep -aqF "$listing_prompt" "$log"; then
      date +%s.%N >"$base.prompt"
      [ "$send_key" -eq 1 ] && printf 'x' >&3
      return
    fi
    sleep 0.05
  done
}

# run_table_boot CASE [--tpm] [--screen] [--prompt] [--key] -- QEMU_ARGS...
#   --tpm     a software TPM behind tpm-tis-device
#   --screen  a monitor for the probe's screen dump of the frame buffer
#   --prompt  note when the mode listing's key prompt appears
#   --key     and answer it with a key on the serial console
run_table_boot() {
  local name=$1
  shift
  local tpm=0 screen=0 prompt=0 key=0
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
      --tpm) tpm=1 ;;
      --screen) screen=1 ;;
      --prompt) prompt=1 ;;
      --key) prompt=1 key=1 ;;
      *) abort "run_table_boot: unknown option $1" ;;
    esac
    shift
  done
  [ $# -gt 0 ] && shift
  local base=$work/$name
  local log=$base.log extra=() probe_options=() input=/dev/null
  if [ "$tpm" -eq 1 ]; then
    start_swtpm "$base"
    extra+=(-chardev "socket,id=chrtpm,path=$base.tpm/socket" -tpmdev emulator,id=tpm0,chardev=chrtpm
      -device tpm-tis-device,tpmdev=tpm0)
  fi
  if [ "$screen" -eq 1 ]; then
    extra+=(-monitor "unix:$base.monitor,server=on,wait=off")
    probe_options+=(--monitor "$base.monitor" --screendump "$base.ppm")
  else
    extra+=(-monitor none)
  fi
  if [ "$key" -eq 1 ]; then
    mkfifo "$base.input"
    exec 3<>"$base.input"
    input=$base.input
  fi

  timeout --kill-after=5 "$qemu_timeout" qemu-system-arm -no-reboot -semihosting -display none \
    "$@" "${extra[@]}" -S -gdb "unix:$base.gdb,server=on,wait=off" >"$log" 2>&1 <"$input" &
  local qemu_pid=$!
  echo "$qemu_pid" >>"$base.pids"
  local watcher_pid=
  if [ "$prompt" -eq 1 ]; then
    watch_for_prompt "$log" "$base" "$qemu_pid" "$key" &
    watcher_pid=$!
  fi
  # A probe that fails leaves the machine paused: stop it at once.
  timeout $((qemu_timeout - 5)) python3 "$tables_probe" "$base.gdb" "$tables_kernel" \
    --ram "$virt_ram_base" "$virt_ram_size" --pid "$qemu_pid" --seconds $((qemu_timeout - 5)) "${probe_options[@]}" \
    >"$base.probe" 2>&1 || kill "$qemu_pid" 2>/dev/null || true
  local status=0
  wait "$qemu_pid" || status=$?
  echo "$status" >"$base.status"
  [ -n "$watcher_pid" ] && { kill "$watcher_pid" 2>/dev/null || true; wait "$watcher_pid" 2>/dev/null || true; }
  if [ "$tpm" -eq 1 ]; then
    kill "$swtpm_pid" 2>/dev/null || true
    wait "$swtpm_pid" 2>/dev/null || true
  fi
  [ "$key" -eq 1 ] && exec 3>&-
  return 0
}

# start_table_boot CASE OPTIONS -- QEMU_ARGS...: run_table_boot in the background.
table_boot_pids=()
start_table_boot() {
  run_table_boot "$@" &
  table_boot_pids+=($!)
}

wait_table_boots() {
  local pid
  for pid in "${table_boot_pids[@]}"; do wait "$pid" || true; done
  table_boot_pids=()
}

# ---------------------------------------------------------------- checks

# probe_value CASE KEY: what the probe read for KEY, or nothing.
probe_value() {
  grep -a -m1 "^$2=" "$work/$1.probe" | cut -d= -f2- || true
}

# expect_probe CASE KEY VALUE WHAT: the probe read KEY=VALUE. Nothing is checked in a
# case whose probe never read the tables (expect_table_boot reported that already).
expect_probe() {
  [ -f "$work/$1.unread" ] && return 0
  local got
  got=$(probe_value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1: $4: expected $2=$3, the probe read '$got'" "$work/$1.probe"
}

# expect_table_boot CASE DESCRIPTOR_SIZE [COMPLAINT...]: the probe stopped at the kernel
# and read the system table, the kernel then ran to its report after a firmware boot, and
# the errors and warnings of the EFI stub were exactly the COMPLAINTs, in this order
# (none by default).
expect_table_boot() {
  local name=$1 descriptor_size=$2
  shift 2
  local log=$work/$name.log
  if [ "$(probe_value "$name" probe.done)" != 1 ]; then
    touch "$work/$name.unread"
    fail "$name: the probe did not read the tables at the kernel's entry: $(probe_value "$name" probe.error)" \
      "$work/$name.probe"
  fi
  expect_probe "$name" st.signature ok "system table named in /chosen"
  run_status=$(cat "$work/$name.status" 2>/dev/null || echo none)
  if expect_kernel_report "$log" "$name"; then
    expect_efi_handover "$log" "$name" svc "$descriptor_size"
  fi
  local complaints expected
  complaints=$(grep -a -E "EFI stub: (ERROR|WARNING)" "$log" | tr -d '\r' | sed 's/.*EFI stub: //' || true)
  expected=$(printf '%s\n' "$@")
  [ "$complaints" = "$expected" ] \
    || fail "$name: expected the EFI stub's errors and warnings to be '${expected//$'\n'/ | }', it printed '${complaints//$'\n'/ | }'" "$log"
}

# expect_our_tables CASE LIST: of the seed, event-log and frame-buffer tables, exactly
# LIST (comma-separated in that order, or "none") is installed.
expect_our_tables() {
  expect_probe "$1" table.ours "$2" "seed (rng), event-log (tpm) and frame-buffer (fb) tables installed"
}

# expect_runtime_mapping CASE yes|no: whether the firmware's runtime regions got virtual
# addresses (SetVirtualAddressMap called) and the system table's pointer to the
# configuration tables is one of them.
expect_runtime_mapping() {
  local name=$1 virtual=$2
  [ -f "$work/$name.unread" ] && return 0
  expect_probe "$name" map.virtual "$virtual" "runtime regions mapped to virtual addresses"
  local pointer physical
  pointer=$(probe_value "$name" st.configuration)
  physical=$(probe_value "$name" st.configuration.physical)
  if [ "$virtual" = yes ] && [ "$pointer" = "$physical" ]; then
    fail "$name: expected a virtual ConfigurationTable pointer after SetVirtualAddressMap, it is $pointer" \
      "$work/$name.probe"
  elif [ "$virtual" = no ] && [ "$pointer" != "$physical" ]; then
    fail "$name: expected a physical ConfigurationTable pointer without SetVirtualAddressMap, it is $pointer" \
      "$work/$name.probe"
  fi
}

# expect_rng_seed CASE: 32 fresh bytes (no earlier seed to carry), not all zero, in
# EfiACPIReclaimMemory.
expect_rng_seed() {
  local name=$1
  expect_probe "$name" rng.size 32 "seed bytes (32 fresh, no earlier seed to carry over)"
  expect_probe "$name" rng.memory acpi-reclaim "memory type of the seed record in the memory map"
  expect_probe "$name" rng.zero no "whether the seed is all zero"
}

# expect_event_log CASE: a crypto-agile copy of the firmware's log that starts with a
# header event, whose events end exactly at its size, with three zero bytes behind it.
# Its final-events count must cover exactly the firmware's final events that came before
# the copy: all of them up to the first one of the exit from boot services, which the
# firmware logs after the copy (the probe reads the table at the kernel's entry). Those
# events must also be the last ones of the copy.
expect_event_log() {
  local name=$1
  [ -f "$work/$name.unread" ] && return 0
  expect_probe "$name" tpm.version 2 "event-log format (crypto-agile)"
  expect_probe "$name" tpm.first header-event "first event of the log"
  expect_probe "$name" tpm.tail 000000 "the three bytes behind the log"
  expect_probe "$name" tpm.memory loader-data "memory type of the event-log record"
  local size end events
  size=$(probe_value "$name" tpm.size)
  end=$(probe_value "$name" tpm.walk.end)
  events=$(probe_value "$name" tpm.walk.events)
  [ -n "$size" ] && [ "$end" = "$size" ] \
    || fail "$name: expected the log's events to end at its size $size, walking them ends at '$end'" \
      "$work/$name.probe"
  [ -n "$events" ] && [ "$events" -ge 2 ] \
    || fail "$name: expected measurements behind the header event, the log holds '$events' event(s)" \
      "$work/$name.probe"

  local preboot boundaries kinds
  preboot=$(probe_value "$name" tpm.final_events_preboot_size)
  boundaries=$(probe_value "$name" tpm.final.boundaries)
  kinds=$(probe_value "$name" tpm.final.kinds)
  if [ -z "$boundaries" ]; then
    fail "$name: expected the firmware's final-events table, the probe read none" "$work/$name.probe"
    return
  fi
  local -a boundary_list kind_list
  IFS=, read -r -a boundary_list <<<"$boundaries"
  IFS=';' read -r -a kind_list <<<"$kinds"
  local before_exit=${#kind_list[@]} index
  for index in "${!kind_list[@]}"; do
    if [[ ${kind_list[$index]} == "pcr5/action:Exit Boot Services"* ]]; then
      before_exit=$index
      break
    fi
  done
  [ "$preboot" = "${boundary_list[$before_exit]}" ] \
    || fail "$name: expected final_events_preboot_size ${boundary_list[$before_exit]} (the $before_exit final event(s) before the exit from boot services; boundaries $boundaries), it is $preboot" \
      "$work/$name.probe"
  # The final events from before the copy are in the copy as well, as its last events:
  # so the copy ends with its last event whole.
  expect_probe "$name" tpm.final.in_log "$preboot" "bytes of final events that the copied log ends with"
}

# expect_framebuffer CASE WIDTH HEIGHT: the record describes a WIDTHxHEIGHT BGR mode of 32
# bits per pixel without padding, below 4 GiB, its unset bytes zero, in runtime-services
# data; and the display device shows the two pixels that the probe painted through the
# record at the places the record gives them.
expect_framebuffer() {
  local name=$1 width=$2 height=$3
  local line=$((width * 4))
  local field value
  for field in "video_type 0x70" "width $width" "height $height" "depth 32" "red 8@16" "green 8@8" \
    "blue 8@0" "reserved 8@24" "line_length $line" "size $((line * height))" "word_32 1" "flags 1" \
    "base_high 0x00000000" "unset zero"; do
    value=${field#* }
    expect_probe "$name" "fb.${field%% *}" "$value" "frame-buffer record (size@position for the channels)"
  done
  expect_probe "$name" fb.memory rt-data "memory type of the frame-buffer record"
  expect_probe "$name" screen.size "${width}x${height}" "the display device's mode"
  expect_probe "$name" screen.first ff0000 "pixel at (3, 2) painted red through the record's base, line length and red position"
  expect_probe "$name" screen.last 0000ff "last pixel painted blue through the record's line length, height and blue position"
}

# expect_console_lines CASE LINE...: the firmware console shows each LINE whole, one
# right behind the other.
expect_console_lines() {
  local name=$1
  shift
  local log=$work/$name.log previous=0 line number
  for line in "$@"; do
    number=$(tr -d '\r' <"$log" | grep -a -n -x -F -- "$line" | head -1 | cut -d: -f1 || true)
    if [ -z "$number" ] || { [ "$previous" -ne 0 ] && [ "$number" -ne $((previous + 1)) ]; }; then
      fail "$name: expected the console line \"$line\" (behind line $previous), found it at line '${number}'" "$log"
      return
    fi
    previous=$number
  done
}

# listing_pause CASE: seconds from the key prompt to the kernel's entry, or nothing.
listing_pause() {
  local prompt entered
  prompt=$(cat "$work/$1.prompt" 2>/dev/null || true)
  entered=$(probe_value "$1" probe.time)
  [ -n "$prompt" ] && [ -n "$entered" ] || return 0
  awk -v a="$prompt" -v b="$entered" 'BEGIN { printf "%.1f", b - a }'
}

# seconds_at_least VALUE LIMIT: VALUE >= LIMIT (decimal fractions allowed).
seconds_at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
