# Helpers of the end-to-end checks of the command line and the boot options under EDK2.
# Source it after lib.sh and efi_firmware.sh:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/efi_firmware.sh"
#   source "$(dirname "$0")/efi_options_lib.sh"
#
# Boots are started in the background (start_edk2_boot) and collected afterwards
# (collect_boot), so that the independent boots of a script run side by side.

# Byte semantics for every string operation of the scripts: the command lines hold
# arbitrary bytes.
export LC_ALL=C

# repeat TEXT COUNT: TEXT written COUNT times.
repeat() {
  local out="" i
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}

# start_edk2_boot LOG ARGS...: EDK2 on the virt board (edk2_qemu_args) with ARGS, in the
# background; collect_boot LOG waits for it.
start_edk2_boot() {
  local log=$1
  shift
  edk2_qemu_args "" "$@"
  (
    run_qemu "$log" "${qemu_args[@]}"
    echo "$run_status" >"$log.status"
  ) &
}

# collect_boot LOG: waits for the boot of LOG and sets run_status from it (255 when the
# boot left no status).
collect_boot() {
  [ -f "$1.status" ] || wait
  run_status=$(cat "$1.status" 2>/dev/null || echo 255)
}

# ---------------------------------------------------------------- /chosen values

# chosen_hex LOG KEY: the bytes of the /chosen property KEY, as the test kernel reported
# them, in hexadecimal without the terminating NUL; the word "missing" when the kernel
# reported no such property.
chosen_hex() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
log, key = sys.argv[1], sys.argv[2]
prefix = ("chosen." + key + "=").encode()
for line in open(log, "rb").read().split(b"\n"):
    line = line.rstrip(b"\r")
    if not line.startswith(prefix):
        continue
    value = line[len(prefix):]
    if value.startswith(b'"') and value.endswith(b'"') and len(value) >= 2:
        # "text" with \xHH escapes
        raw = re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), value[1:-1])
    elif value.startswith(b"[") and value.endswith(b"]"):
        # [hh hh ...]: a value that is no printable text, its NUL included
        raw = bytes(int(h, 16) for h in value[1:-1].split())
        if raw.endswith(b"\0"):
            raw = raw[:-1]
    elif value.startswith(b"<") and value.endswith(b">"):
        # <0xhhhhhhhh ...>: a value of a multiple of 4 bytes that is no printable text
        raw = b"".join(int(c, 16).to_bytes(4, "big") for c in value[1:-1].split())
        if raw.endswith(b"\0"):
            raw = raw[:-1]
    else:
        raw = value
    print(raw.hex())
    break
else:
    print("missing")
EOF
}

# text_hex TEXT: TEXT in hexadecimal.
text_hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# describe_difference EXPECTED_HEX GOT_HEX: both lengths and the first differing byte,
# with some text around it.
describe_difference() {
  python3 - "$1" "$2" <<'EOF'
import sys
want, got = (bytes.fromhex(h) for h in sys.argv[1:3])
at = next((i for i in range(min(len(want), len(got))) if want[i] != got[i]), min(len(want), len(got)))
show = lambda b: repr(b[max(0, at - 24):at + 24])[1:]
print(f"expected {len(want)} bytes, got {len(got)}; first difference at byte {at}: "
      f"expected ...{show(want)}..., got ...{show(got)}...")
EOF
}

# expect_bootargs LOG CASE TEXT: /chosen "bootargs" holds TEXT byte for byte.
expect_bootargs() {
  local log=$1 case=$2 want got
  want=$(text_hex "$3")
  got=$(chosen_hex "$log" bootargs)
  if [ "$got" = missing ]; then
    fail "$case: expected /chosen bootargs of $((${#want} / 2)) bytes, the kernel reported none" "$log"
  elif [ "$got" != "$want" ]; then
    fail "$case: bootargs differ: $(describe_difference "$want" "$got")" "$log"
  fi
}

# ---------------------------------------------------------------- console messages

# expect_console LOG CASE TEXT: "EFI stub: TEXT" appears on the firmware console.
expect_console() {
  grep -a -q -F "EFI stub: $3" "$1" || fail "$2: expected \"EFI stub: $3\" on the console, it is not there" "$1"
}

# expect_no_console LOG CASE TEXT: "EFI stub: TEXT" does not appear.
expect_no_console() {
  local line
  line=$(grep -a -m1 -F "EFI stub: $3" "$1" | tr -d '\r' || true)
  [ -z "$line" ] || fail "$2: \"EFI stub: $3\" should not be shown, the console has: $line" "$1"
}

# stub_messages LOG: every "EFI stub: ..." text of the console, one per line.
stub_messages() { grep -a -o 'EFI stub: .*' "$1" | tr -d '\r' || true; }

# ---------------------------------------------------------------- PCI configuration writes

# pci_trace_args TRACE: QEMU arguments that log every PCI configuration write and every
# device-register write (for the access width and the console bytes) into TRACE.
pci_trace_args() {
  trace_args=(-D "$1" -trace pci_cfg_write -trace memory_region_ops_write)
}

# check_pci_shutoff TRACE MODE CASE BRIDGES DISPLAYS: checks the configuration writes
# that come once the EFI stub has printed "Exiting boot services..." (the shut-off runs
# between that message and the exit; the console bytes are taken from the UART writes in
# the same trace, so the order is exact). MODE "on": every PCI-to-PCI bridge with Bus
# Master Enable set gets one 16-bit write of offset 0x04 with only bit 2 cleared, as its
# last write; a bridge without it gets no write; display controllers and the other
# devices on bus 0 get no write; the remaining devices lose their drivers, which leave
# them with bus mastering off. MODE "off": no configuration write at all. BRIDGES and
# DISPLAYS name the QEMU device models of the machine that are PCI-to-PCI bridges and
# display controllers (space-separated).
check_pci_shutoff() {
  local trace=$1 mode=$2 case=$3 bridges=$4 displays=$5 report
  report=$(python3 - "$trace" "$mode" "$bridges" "$displays" <<'EOF'
import re, sys
trace, mode = sys.argv[1], sys.argv[2]
bridge_models, display_models = set(sys.argv[3].split()), set(sys.argv[4].split())
marker = "EFI stub: Exiting boot services..."

mmio = re.compile(r"memory_region_ops_write .*addr (0x[0-9a-f]+) value (0x[0-9a-f]+) size (\d+) name '([^']*)'")
cfg = re.compile(r"pci_cfg_write (\S+) ([0-9a-f]+):([0-9a-f]+)\.([0-9a-f]) @(0x[0-9a-f]+) <- (0x[0-9a-f]+)")

console = ""
in_window = False
last_ecam = None
command = {}      # bdf -> command register as last written before the window
devices = {}      # bdf -> model
window = []       # (bdf, offset, size, value) after the marker
for line in open(trace, errors="replace"):
    m = mmio.search(line)
    if m:
        addr, value, size, name = int(m[1], 16), int(m[2], 16), int(m[3]), m[4]
        if name == "pl011" and addr & 0xFFF == 0 and not in_window:
            console += chr(value & 0xFF)
            if console.endswith(marker):
                in_window = True
        elif name == "pcie-mmcfg-mmio":
            last_ecam = (addr & 0x0FFFFFFF, size)
        continue
    m = cfg.search(line)
    if not m:
        continue
    model, bus, dev, fn, offset, value = m[1], int(m[2], 16), int(m[3], 16), int(m[4], 16), int(m[5], 16), int(m[6], 16)
    bdf = f"{bus:02x}:{dev:02x}.{fn:x}"
    devices[bdf] = model
    size = "?"
    if last_ecam and last_ecam[0] == (bus << 20 | dev << 15 | fn << 12 | offset):
        size = last_ecam[1]
    last_ecam = None
    if in_window:
        window.append((bdf, offset, size, value))
    elif offset == 4 and size in (2, 4):
        command[bdf] = value & 0xFFFF

problems, notes = [], []
if not in_window:
    problems.append(f'the console never showed "{marker}" (no window to check)')
def describe(writes):
    return ", ".join(f"@0x{o:x} size {s} <- 0x{v:x}" for _, o, s, v in writes) or "none"

if mode == "off":
    if window:
        problems.append("without the option no configuration write should follow the exit message; came: "
                        + "; ".join(f"{devices[b]} {b} @0x{o:x} size {s} <- 0x{v:x}" for b, o, s, v in window))
    for bdf, model in sorted(devices.items()):
        if model in bridge_models and not command.get(bdf, 0) & 4:
            problems.append(f"bridge {model} {bdf} has no bus mastering from the firmware: the set-up shows nothing")
else:
    with_bus_master = 0
    for bdf, model in sorted(devices.items()):
        writes = [w for w in window if w[0] == bdf]
        before = command.get(bdf, 0)
        name = f"{model} {bdf}"
        if model in bridge_models:
            value, clearing = before, []
            for i, (_, offset, size, new) in enumerate(writes):
                if offset != 4:
                    problems.append(f"bridge {name}: only its command register may be written, came {describe([writes[i]])}")
                    continue
                if value & 4 and not new & 4:
                    clearing.append((i, value, size, new))
                value = new & 0xFFFF
            if before & 4 or clearing:
                with_bus_master += 1
            if not clearing:
                if value & 4:
                    problems.append(f"bridge {name}: expected a 16-bit write of 0x{value & ~4 & 0xFFFF:04x} "
                                    f"(command 0x{value:04x} without bit 2), came: {describe(writes)}")
                elif writes:
                    problems.append(f"bridge {name} without bus mastering: expected no write, came: {describe(writes)}")
                continue
            i, had, size, new = clearing[-1]
            if len(clearing) != 1 or i != len(writes) - 1 or size != 2 or new != had & ~4 & 0xFFFF:
                problems.append(f"bridge {name} with command 0x{had:04x}: expected one 16-bit write of "
                                f"0x{had & ~4 & 0xFFFF:04x} as its last write, came: {describe(writes)}")
            else:
                notes.append(f"bridge {name}: 0x{had:04x} -> 0x{new:04x}")
        elif model in display_models:
            if not before & 6:
                problems.append(f"display {name} was not in use by the firmware (command 0x{before:04x}): nothing to spare")
            if writes:
                problems.append(f"display {name} should keep its drivers, came: {describe(writes)}")
            else:
                notes.append(f"display {name}: untouched (command 0x{before:04x})")
        elif bdf.startswith("00:"):
            if writes:
                problems.append(f"{name} on bus 0 should keep its drivers, came: {describe(writes)}")
            elif before:
                notes.append(f"{name} on bus 0: untouched (command 0x{before:04x})")
        elif before & 4:
            final = before
            for _, offset, size, new in writes:
                if offset == 4:
                    final = new & 0xFFFF
            if final & 4:
                problems.append(f"{name} behind a bridge: expected its driver detached and bus mastering off, "
                                f"command 0x{before:04x}, came: {describe(writes)}")
            else:
                notes.append(f"{name}: driver detached, command 0x{before:04x} -> 0x{final:04x}")
    if with_bus_master == 0:
        problems.append("no bridge had bus mastering on: the set-up shows nothing")
for text in notes:
    print("note " + text)
for text in problems:
    print("problem " + text)
EOF
) || { fail "$case: the trace analysis failed" "$trace"; return; }
  local line
  while IFS= read -r line; do
    case $line in
      note\ *) note "$case: ${line#note }" ;;
      problem\ *) fail "$case: ${line#problem }" ;;
    esac
  done <<<"$report"
}
