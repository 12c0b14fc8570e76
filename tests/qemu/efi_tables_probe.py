#!/usr/bin/env python3
"""Stops a firmware boot at the kernel's first instruction, reads the UEFI configuration
tables that the kernel finds there, and lets the boot go on.

QEMU must have been started paused with its GDB stub on SOCKET (-S -gdb unix:...). The
probe sets a breakpoint at every place the EFI stub may put the kernel (a 2 MiB multiple
+ 0x8000 inside RAM), runs the machine, and takes the first stop whose instructions are
those of KERNEL (other stops are firmware code at such an address: that breakpoint is
dropped). There, with the MMU off, it reads what the kernel would read: r2 (the device
tree), the system table and the memory map named in /chosen, and through the system
table the configuration tables. The firmware's pointers in the system table are
virtual when SetVirtualAddressMap was called: they are translated through the memory
map's VirtualStart and PhysicalStart. Then it detaches, and the machine runs the kernel.

It prints key=value lines (probe.*, map.*, st.*, table.*, rng.*, tpm.*, fb.*, screen.*);
the test decides what they must be. The probe judges nothing: it reports what it read and
measured, for example the event boundaries it found walking a TPM log.

With --monitor MONITOR_SOCKET and --screendump FILE it also holds the frame-buffer record
against the display device: it paints two pixels through the record (base, line length,
channel positions), takes a screen dump of the device, which shows what the device scans
out of the frame buffer that the firmware gave it, and reports the colours found there.

  efi_tables_probe.py SOCKET KERNEL --ram START SIZE [--monitor M --screendump F]
                      [--pid QEMU_PID] [--seconds N]
"""
import argparse
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efi_memory_probe import Gdb, TYPE_NAMES, chosen_properties  # noqa: E402

PAGE = 4096
KERNEL_ALIGNMENT = 0x200000
KERNEL_OFFSET = 0x8000
KERNEL_MATCH_BYTES = 64
MEMORY_RUNTIME = 1 << 63
SYSTEM_TABLE_SIGNATURE = 0x5453595320494249  # "IBI SYST"
SYSTEM_TABLE_ENTRIES = 64
SYSTEM_TABLE_CONFIGURATION = 68
SYSTEM_TABLE_SIZE = 72
CONFIGURATION_ENTRY_SIZE = 20
MOST_TABLE_ENTRIES = 256

RNG_SEED_GUID = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b"
EVENT_LOG_GUID = "b7799cb0-eca2-4943-9667-1fae07b747fa"
FRAMEBUFFER_GUID = "e03fc20a-85dc-406e-b90e-4ab502371d95"
FINAL_EVENTS_GUID = "1e2ed096-30e2-4254-bd89-863bbef82325"
TABLE_NAMES = {RNG_SEED_GUID: "rng", EVENT_LOG_GUID: "tpm", FRAMEBUFFER_GUID: "fb",
               FINAL_EVENTS_GUID: "final-events"}

MOST_SEED_BYTES = 32 + 512
MOST_LOG_BYTES = 1 << 20
HEADER_EVENT_SIGNATURE = b"Spec ID Event03\0"
EV_EFI_ACTION = 0x80000007
ALGORITHM_NAMES = {0x0004: "sha1", 0x000B: "sha256", 0x000C: "sha384", 0x000D: "sha512",
                   0x0012: "sm3_256"}

# Bytes of the frame-buffer record that no field sets.
FRAMEBUFFER_UNSET = [range(0x00, 0x0F), range(0x10, 0x12), range(0x20, 0x24), range(0x2E, 0x32),
                     range(0x34, 0x36), range(0x3E, 0x40)]


def guid_text(raw):
    first, second, third = struct.unpack_from("<IHH", raw, 0)
    rest = raw[8:16].hex()
    return "%08x-%04x-%04x-%s-%s" % (first, second, third, rest[:4], rest[4:])


def out(key, value):
    print("%s=%s" % (key, value), flush=True)


class MemoryMap:
    """The memory map that the EFI stub handed over in /chosen."""

    def __init__(self, raw, stride):
        self.regions = []
        for offset in range(0, len(raw) - stride + 1, stride):
            kind, _, physical, virtual, pages, attribute = struct.unpack_from("<IIQQQQ", raw, offset)
            self.regions.append((kind, physical, virtual, pages * PAGE, attribute))

    def virtual(self):
        """Whether any runtime region was given a virtual address of its own."""
        return any(a & MEMORY_RUNTIME and v != p for _, p, v, _, a in self.regions)

    def to_physical(self, address):
        """A firmware pointer as the kernel must follow it with the MMU off: an address
        inside a runtime region's virtual range is moved to its physical one."""
        for _, physical, virtual, size, attribute in self.regions:
            if attribute & MEMORY_RUNTIME and virtual != physical and virtual <= address < virtual + size:
                return physical + (address - virtual)
        return address

    def type_of(self, start, length):
        """The type name of the region holding all of [start, start + length), or
        'none' when no single region holds it."""
        for kind, physical, _, size, _ in self.regions:
            if physical <= start and start + length <= physical + size:
                return TYPE_NAMES[kind] if kind < len(TYPE_NAMES) else "0x%x" % kind
        return "none"


def wait_for_socket(path, pid, seconds):
    """Waits until QEMU has opened its GDB socket; fails at once when QEMU has ended."""
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if pid is not None:
            try:
                os.kill(pid, 0)
            except OSError:
                raise RuntimeError("QEMU ended before it opened its GDB stub")
        if time.time() > deadline:
            raise RuntimeError("no GDB stub at " + path)
        time.sleep(0.05)


def find_kernel(gdb, kernel, ram_start, ram_size, seconds):
    """Runs the machine until it stops at the kernel's first instruction; returns pc."""
    first = (ram_start + KERNEL_ALIGNMENT - 1) // KERNEL_ALIGNMENT * KERNEL_ALIGNMENT + KERNEL_OFFSET
    candidates = set(range(first, ram_start + ram_size, KERNEL_ALIGNMENT))
    for address in candidates:
        if gdb.send("Z1,%x,4" % address) != "OK":
            raise RuntimeError("the GDB stub refused a breakpoint at 0x%x" % address)
    deadline = time.time() + seconds
    while time.time() < deadline:
        stop = gdb.send("c")
        if stop.startswith(("W", "X")):
            raise RuntimeError("the machine ended ('%s') before the kernel was entered" % stop)
        if not stop.startswith(("T05", "S05")):
            raise RuntimeError("the machine stopped with '%s' instead of at the kernel" % stop)
        pc = gdb.register(15)
        if pc not in candidates:
            raise RuntimeError("stopped at 0x%x, no breakpoint" % pc)
        if gdb.read_memory(pc, len(kernel)) == kernel:
            return pc
        # Firmware code at one of the addresses: the kernel cannot be placed there.
        gdb.send("z1,%x,4" % pc)
        candidates.discard(pc)
        out("probe.passed", "0x%08x" % pc)
    raise RuntimeError("the kernel was not entered within %d s" % seconds)


def read_u32(gdb, address):
    return struct.unpack("<I", gdb.read_memory(address, 4))[0]


def read_configuration_tables(gdb, memory_map, system_table):
    """The configuration tables as (GUID text, physical address), in table order."""
    header = gdb.read_memory(system_table, SYSTEM_TABLE_SIZE)
    signature = struct.unpack_from("<Q", header, 0)[0]
    out("st.signature", "ok" if signature == SYSTEM_TABLE_SIGNATURE else "0x%016x" % signature)
    count = struct.unpack_from("<I", header, SYSTEM_TABLE_ENTRIES)[0]
    pointer = struct.unpack_from("<I", header, SYSTEM_TABLE_CONFIGURATION)[0]
    array = memory_map.to_physical(pointer)
    out("st.entries", count)
    out("st.configuration", "0x%08x" % pointer)
    out("st.configuration.physical", "0x%08x" % array)
    if count > MOST_TABLE_ENTRIES:
        raise RuntimeError("the system table claims %d configuration tables" % count)
    raw = gdb.read_memory(array, count * CONFIGURATION_ENTRY_SIZE) if count else b""
    tables = []
    for index in range(count):
        entry = raw[index * CONFIGURATION_ENTRY_SIZE:(index + 1) * CONFIGURATION_ENTRY_SIZE]
        guid = guid_text(entry)
        vendor = struct.unpack_from("<I", entry, 16)[0]
        tables.append((guid, memory_map.to_physical(vendor)))
        out("table.%d" % index, "%s 0x%08x" % (guid, vendor))
    return tables


def probe_rng_seed(gdb, memory_map, address):
    size = read_u32(gdb, address)
    out("rng.size", size)
    out("rng.memory", memory_map.type_of(address, 4 + min(size, MOST_SEED_BYTES)))
    if size > MOST_SEED_BYTES:
        return
    seed = gdb.read_memory(address + 4, size)
    out("rng.zero", "yes" if seed == bytes(size) else "no")
    out("rng.fresh", seed[:32].hex())


class LogHeaderEvent:
    """The digest algorithms that a crypto-agile log's first event lists."""

    def __init__(self, log):
        self.valid = False
        self.digests = {}
        self.size = 0
        if len(log) < 32:
            return
        pcr, kind = struct.unpack_from("<II", log, 0)
        data_size = struct.unpack_from("<I", log, 28)[0]
        self.size = 32 + data_size
        if pcr != 0 or kind != 3 or log[8:28] != bytes(20) or self.size > len(log) or data_size < 28:
            return
        if log[32:48] != HEADER_EVENT_SIGNATURE:
            return
        count = struct.unpack_from("<I", log, 56)[0]
        if 60 + 4 * count > self.size:
            return
        for index in range(count):
            algorithm, digest_size = struct.unpack_from("<HH", log, 60 + 4 * index)
            self.digests.setdefault(algorithm, digest_size)
        self.valid = count > 0

    def event_size(self, data, offset):
        """The size of the crypto-agile event at offset, or None when it does not lie
        wholly inside data or names an algorithm that the header event does not list."""
        if offset + 12 > len(data):
            return None
        count = struct.unpack_from("<I", data, offset + 8)[0]
        if count != len(self.digests):
            return None
        position = offset + 12
        for _ in range(count):
            if position + 2 > len(data):
                return None
            algorithm = struct.unpack_from("<H", data, position)[0]
            if algorithm not in self.digests:
                return None
            position += 2 + self.digests[algorithm]
        if position + 4 > len(data):
            return None
        position += 4 + struct.unpack_from("<I", data, position)[0]
        return position - offset if position <= len(data) else None


def describe_event(log_header, data, offset):
    """PCR and event type of one crypto-agile event; the text of an EV_EFI_ACTION event."""
    pcr, kind = struct.unpack_from("<II", data, offset)
    if kind != EV_EFI_ACTION:
        return "pcr%d/0x%x" % (pcr, kind)
    position = offset + 12
    for _ in range(len(log_header.digests)):
        position += 2 + log_header.digests[struct.unpack_from("<H", data, position)[0]]
    size = struct.unpack_from("<I", data, position)[0]
    text = data[position + 4:position + 4 + size].split(b"\0")[0].decode(errors="replace")
    return "pcr%d/action:%s" % (pcr, text)


def probe_event_log(gdb, memory_map, address, final_events):
    size, preboot, version = struct.unpack("<IIB", gdb.read_memory(address, 9))
    out("tpm.size", size)
    out("tpm.final_events_preboot_size", preboot)
    out("tpm.version", version)
    out("tpm.memory", memory_map.type_of(address, 12 + min(size, MOST_LOG_BYTES)))
    if size > MOST_LOG_BYTES:
        return
    record = gdb.read_memory(address, 12 + size)
    log, tail = record[9:9 + size], record[9 + size:]
    out("tpm.tail", tail.hex())
    log_header = LogHeaderEvent(log)
    out("tpm.first", "header-event" if log_header.valid else "other")
    if not log_header.valid:
        return
    out("tpm.algorithms", ",".join("%s:%d" % (ALGORITHM_NAMES.get(a, "0x%x" % a), s)
                                   for a, s in sorted(log_header.digests.items())))
    # Walk the crypto-agile events behind the header event up to the copy's end.
    offset, events, last = log_header.size, 1, None
    while offset < size:
        length = log_header.event_size(log, offset)
        if length is None:
            break
        last, offset, events = offset, offset + length, events + 1
    out("tpm.walk.events", events)
    out("tpm.walk.end", offset)
    if last is not None:
        out("tpm.walk.last", describe_event(log_header, log, last))

    if final_events is None:
        out("tpm.final", "absent")
        return
    header = gdb.read_memory(final_events, 16)
    table_version, count = struct.unpack("<QQ", header)
    out("tpm.final.version", table_version)
    out("tpm.final.events", count)
    # The boundaries between the final events that lie there now (the firmware adds
    # events up to the exit from boot services): the count taken at copy time must be
    # one of them.
    boundaries, descriptions, offset = [0], [], 0
    data = b""
    for _ in range(min(count, 64)):
        while True:
            length = log_header.event_size(data, offset)
            if length is not None or len(data) >= MOST_LOG_BYTES:
                break
            data += gdb.read_memory(final_events + 16 + len(data), 0x400)
        if length is None:
            break
        descriptions.append(describe_event(log_header, data, offset))
        offset += length
        boundaries.append(offset)
    out("tpm.final.boundaries", ",".join(str(b) for b in boundaries))
    out("tpm.final.kinds", ";".join(descriptions))
    # Events that the firmware logged after its log was first asked for go to both logs:
    # the longest run of whole final events that the copy ends with.
    in_log = max(b for b in boundaries if b <= size and log[size - b:] == data[:b])
    out("tpm.final.in_log", in_log)


def probe_framebuffer(gdb, memory_map, address):
    record = gdb.read_memory(address, 64)
    out("fb.memory", memory_map.type_of(address, 64))
    out("fb.video_type", "0x%02x" % record[0x0F])
    width, height, depth, base_low, size = struct.unpack_from("<HHHII", record, 0x12)
    out("fb.width", width)
    out("fb.height", height)
    out("fb.depth", depth)
    out("fb.base_low", "0x%08x" % base_low)
    out("fb.size", size)
    out("fb.line_length", struct.unpack_from("<H", record, 0x24)[0])
    names = ["red", "green", "blue", "reserved"]
    for index, name in enumerate(names):
        out("fb.%s" % name, "%d@%d" % (record[0x26 + 2 * index], record[0x27 + 2 * index]))
    out("fb.word_32", struct.unpack_from("<H", record, 0x32)[0])
    flags, base_high = struct.unpack_from("<II", record, 0x36)
    out("fb.flags", flags)
    out("fb.base_high", "0x%08x" % base_high)
    unset = [i for r in FRAMEBUFFER_UNSET for i in r if record[i] != 0]
    out("fb.unset", "zero" if not unset else ",".join("0x%02x" % i for i in unset))
    out("fb.region", memory_map.type_of(base_low, size) if base_high == 0 and size else "none")


class Monitor:
    """QEMU's human monitor, for the screen dump."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.sock.settimeout(20)
        self.prompt()

    def prompt(self):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("the monitor closed the connection")
            data += chunk
        return data.decode(errors="replace")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.prompt()


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM file."""
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6":
        raise RuntimeError("the screen dump is no binary PPM")
    return int(fields[1]), int(fields[2]), data[position + 1:]


def probe_screen(gdb, monitor_path, dump_path, address):
    """Paints a red pixel at (3, 2) and a blue one at the record's last pixel through the
    record's layout, and reads both back from the device's screen."""
    record = gdb.read_memory(address, 64)
    width, height, _, base = struct.unpack_from("<HHHI", record, 0x12)
    line_length = struct.unpack_from("<H", record, 0x24)[0]
    red_position, blue_position = record[0x27], record[0x2B]
    if width < 4 or height < 3:
        out("screen", "no-mode")
        return
    points = [(3, 2, 0xFF << red_position, "ff0000"), (width - 1, height - 1, 0xFF << blue_position, "0000ff")]
    for x, y, value, _ in points:
        pixel = struct.pack("<I", value & 0xFFFFFFFF)
        answer = gdb.send("M%x,4:%s" % (base + y * line_length + 4 * x, pixel.hex()))
        if answer != "OK":
            raise RuntimeError("cannot write the frame buffer: %s" % answer)
    monitor = Monitor(monitor_path)
    answer = monitor.command("screendump %s" % dump_path)
    if not os.path.exists(dump_path):
        raise RuntimeError("no screen dump: %s" % answer.strip())
    screen_width, screen_height, pixels = read_ppm(dump_path)
    out("screen.size", "%dx%d" % (screen_width, screen_height))
    for name, (x, y, _, expected) in zip(["first", "last"], points):
        offset = 3 * (y * screen_width + x)
        got = pixels[offset:offset + 3].hex() if x < screen_width and y < screen_height else "outside"
        out("screen.%s" % name, got)


def detach(gdb):
    """Removes the breakpoints and lets the kernel run. The kernel may end the machine
    before the stub's answer has been acknowledged; whether it ran is the test's to see."""
    try:
        gdb.send("D")
    except (OSError, RuntimeError):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("kernel")
    parser.add_argument("--ram", nargs=2, type=lambda v: int(v, 0), required=True)
    parser.add_argument("--monitor")
    parser.add_argument("--screendump")
    parser.add_argument("--pid", type=int, help="QEMU's process: stop waiting when it ends")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    with open(args.kernel, "rb") as f:
        kernel = f.read(KERNEL_MATCH_BYTES)
    wait_for_socket(args.socket, args.pid, args.seconds)
    gdb = Gdb(args.socket, args.seconds)
    pc = find_kernel(gdb, kernel, args.ram[0], args.ram[1], args.seconds)
    out("probe.time", "%.3f" % time.time())
    out("probe.pc", "0x%08x" % pc)
    tree_address = gdb.register(2)
    out("probe.r2", "0x%08x" % tree_address)

    total = struct.unpack(">I", gdb.read_memory(tree_address + 4, 4))[0]
    chosen = chosen_properties(gdb.read_memory(tree_address, total))
    system_table = struct.unpack(">Q", chosen["korva,uefi-system-table"])[0]
    map_start = struct.unpack(">Q", chosen["korva,uefi-mmap-start"])[0]
    map_size = struct.unpack(">I", chosen["korva,uefi-mmap-size"])[0]
    stride = struct.unpack(">I", chosen["korva,uefi-mmap-desc-size"])[0]
    memory_map = MemoryMap(gdb.read_memory(map_start, map_size), stride)
    out("map.descriptors", len(memory_map.regions))
    out("map.virtual", "yes" if memory_map.virtual() else "no")
    out("st.address", "0x%08x" % system_table)

    tables = read_configuration_tables(gdb, memory_map, system_table)
    found = {}
    for guid, address in tables:
        if guid in TABLE_NAMES:
            out("table.%s" % TABLE_NAMES[guid], "0x%08x" % address)
            found.setdefault(TABLE_NAMES[guid], address)
    out("table.ours", ",".join(n for n in ("rng", "tpm", "fb") if n in found) or "none")
    if "rng" in found:
        probe_rng_seed(gdb, memory_map, found["rng"])
    if "tpm" in found:
        probe_event_log(gdb, memory_map, found["tpm"], found.get("final-events"))
    if "fb" in found:
        probe_framebuffer(gdb, memory_map, found["fb"])
        if args.monitor and args.screendump:
            probe_screen(gdb, args.monitor, args.screendump, found["fb"])

    out("probe.done", "1")
    detach(gdb)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, OSError, KeyError, struct.error, ValueError) as error:
        print("probe.error=%s" % error, flush=True)
        sys.exit(2)
