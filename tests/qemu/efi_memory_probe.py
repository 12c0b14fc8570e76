#!/usr/bin/env python3
"""Stops a firmware boot at the kernel's first instruction and checks the UEFI memory map
that the EFI stub handed over: the boot image's heap range must not be conventional
memory in it (the firmware reserved it as part of the loaded image).

QEMU must have been started paused with its GDB stub on SOCKET (-S -gdb unix:...). The
probe sets a breakpoint at ENTRY (the kernel address of an earlier run of the same boot),
lets the machine run to it, reads r2 (the device tree), the memory-map properties of
/chosen and the map, finds the boot image in the map (its magic word at offset 0x24 of a
loader-code page) and checks the heap range [image + HEAP_START, image + HEAP_END).
Prints key=value lines ending in probe.heap=reserved|conventional|uncovered; exits 0 only
for reserved.

  efi_memory_probe.py SOCKET ENTRY HEAP_START HEAP_END [--seconds N]
"""
import argparse
import socket
import struct
import sys
import time

IMAGE_MAGIC = 0x016F2818
IMAGE_MAGIC_OFFSET = 0x24
CONVENTIONAL = 7
LOADER_CODE = 1
PAGE = 4096
TYPE_NAMES = ["reserved", "loader-code", "loader-data", "bs-code", "bs-data", "rt-code", "rt-data",
              "conventional", "unusable", "acpi-reclaim", "acpi-nvs", "mmio", "mmio-port", "pal",
              "persistent"]


class Gdb:
    """The few packets of the GDB remote protocol that the probe needs."""

    def __init__(self, path, seconds):
        deadline = time.time() + seconds
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("no GDB stub at " + path)
                time.sleep(0.1)
        self.sock.settimeout(seconds)
        self.buffer = b""

    def _read(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise RuntimeError("the GDB stub closed the connection")
        self.buffer += chunk

    def send(self, payload):
        checksum = sum(payload.encode()) & 0xFF
        self.sock.sendall(b"$%s#%02x" % (payload.encode(), checksum))
        return self.reply()

    def reply(self):
        while True:
            start = self.buffer.find(b"$")
            if start >= 0:
                end = self.buffer.find(b"#", start)
                if end >= 0 and len(self.buffer) >= end + 3:
                    payload = self.buffer[start + 1:end]
                    self.buffer = self.buffer[end + 3:]
                    self.sock.sendall(b"+")
                    return payload.decode()
            self._read()

    def kill(self):
        """Ends the machine; the stub sends no reply."""
        try:
            self.sock.sendall(b"$k#6b")
        except OSError:
            pass

    def read_memory(self, address, length):
        data = b""
        while length > 0:
            step = min(length, 0x400)
            answer = self.send("m%x,%x" % (address, step))
            if answer.startswith("E") or len(answer) != 2 * step:
                raise RuntimeError("cannot read 0x%x bytes at 0x%x: %s" % (step, address, answer))
            data += bytes.fromhex(answer)
            address += step
            length -= step
        return data

    def register(self, index):
        answer = self.send("g")
        return struct.unpack_from("<I", bytes.fromhex(answer[8 * index:8 * index + 8]))[0]


def chosen_properties(tree):
    """The properties of /chosen of a flattened device tree, as bytes by name."""
    magic, total, off_struct, off_strings = struct.unpack_from(">IIII", tree, 0)
    if magic != 0xD00DFEED:
        raise RuntimeError("r2 holds no device tree")
    position, depth, in_chosen, found = off_struct, 0, False, {}
    while True:
        token = struct.unpack_from(">I", tree, position)[0]
        position += 4
        if token == 1:  # begin node
            end = tree.index(b"\0", position)
            name = tree[position:end].decode()
            position = (end + 4) & ~3
            depth += 1
            in_chosen = depth == 2 and name == "chosen"
        elif token == 2:  # end node
            depth -= 1
            in_chosen = False
        elif token == 3:  # property
            length, name_offset = struct.unpack_from(">II", tree, position)
            position += 8
            if in_chosen:
                name_end = tree.index(b"\0", off_strings + name_offset)
                found[tree[off_strings + name_offset:name_end].decode()] = tree[position:position + length]
            position = (position + length + 3) & ~3
        elif token == 4:  # nop
            pass
        elif token == 9:  # end
            return found
        else:
            raise RuntimeError("bad token 0x%x in the device tree" % token)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("entry", type=lambda v: int(v, 0))
    parser.add_argument("heap_start", type=lambda v: int(v, 0))
    parser.add_argument("heap_end", type=lambda v: int(v, 0))
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    gdb = Gdb(args.socket, args.seconds)
    if gdb.send("Z1,%x,4" % args.entry) != "OK":
        raise RuntimeError("the GDB stub refused a breakpoint")
    stop = gdb.send("c")
    if not stop.startswith(("T05", "S05")):
        raise RuntimeError("the machine stopped with '%s' instead of at the kernel" % stop)
    pc = gdb.register(15)
    tree_address = gdb.register(2)
    print("probe.pc=0x%08x" % pc)
    print("probe.r2=0x%08x" % tree_address)
    if pc != args.entry:
        raise RuntimeError("stopped at 0x%x, not at the kernel" % pc)

    total = struct.unpack(">I", gdb.read_memory(tree_address + 4, 4))[0]
    chosen = chosen_properties(gdb.read_memory(tree_address, total))
    map_start = struct.unpack(">Q", chosen["korva,uefi-mmap-start"])[0]
    map_size = struct.unpack(">I", chosen["korva,uefi-mmap-size"])[0]
    stride = struct.unpack(">I", chosen["korva,uefi-mmap-desc-size"])[0]
    raw = gdb.read_memory(map_start, map_size)
    regions = []
    for offset in range(0, map_size - stride + 1, stride):
        kind, _, start, _, pages, _ = struct.unpack_from("<IIQQQQ", raw, offset)
        regions.append((kind, start, start + pages * PAGE))
    print("probe.map.descriptors=%d" % len(regions))

    image = None
    for kind, start, end in regions:
        if kind != LOADER_CODE or end - start > (64 << 20):
            continue
        for page in range(start, end, PAGE):
            word = struct.unpack("<I", gdb.read_memory(page + IMAGE_MAGIC_OFFSET, 4))[0]
            if word == IMAGE_MAGIC:
                image = page
                break
        if image is not None:
            break
    if image is None:
        print("probe.image=none")
        print("probe.heap=uncovered")
        return 1
    heap_start, heap_end = image + args.heap_start, image + args.heap_end
    print("probe.image=0x%08x" % image)
    print("probe.heap.range=0x%08x-0x%08x" % (heap_start, heap_end))

    covered, verdict = heap_start, "reserved"
    for kind, start, end in sorted(regions, key=lambda r: r[1]):
        if end <= heap_start or start >= heap_end:
            continue
        name = TYPE_NAMES[kind] if kind < len(TYPE_NAMES) else "0x%x" % kind
        print("probe.heap.region=%s 0x%08x-0x%08x" % (name, start, end))
        if start > covered:
            verdict = "uncovered"
        if kind == CONVENTIONAL:
            verdict = "conventional"
        covered = max(covered, end)
    if covered < heap_end and verdict == "reserved":
        verdict = "uncovered"
    print("probe.heap=%s" % verdict)
    gdb.kill()
    return 0 if verdict == "reserved" else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, OSError, KeyError, struct.error) as error:
        print("probe.error=%s" % error)
        sys.exit(2)
