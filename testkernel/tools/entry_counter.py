#!/usr/bin/env python3
"""Reads the guest instruction count at the boot image's first instruction, through
QEMU's GDB stub, for the benchmark's firmware road (run QEMU with -icount
shift=4,sleep=off, -S and -gdb unix:SOCKET,server=on,wait=off).

Under -icount CNTVCT advances one tick per guest instruction, and the test kernel reads
it among its first instructions; what is missing is the count when the firmware enters
the image. The stub cannot read CNTVCT, so the probe lets the machine run to a
breakpoint at ENTRY, puts one `mrrc p15, 1, r0, r1, c14` (CNTVCT into r0 and r1) there
in place of the image's own first word, runs that one instruction, reads r0 and r1,
puts the image's word and the registers back, points the program counter at ENTRY again
and detaches, so that the machine goes on exactly as before but one instruction later.
The kernel's counter minus the value printed here, minus that instruction and the test
kernel's instructions before its read, is the count from the image's first instruction
to the kernel's.

  entry_counter.py SOCKET count ENTRY
      prints entry.counter=N (the counter before the first instruction at ENTRY)
  entry_counter.py SOCKET find KERNEL_ENTRY
      stops at the kernel's first instruction, finds the boot image in the memory map
      that the EFI stub handed over, prints image.base=0x... and ends the machine
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "qemu"))
from efi_memory_probe import Gdb, chosen_properties, IMAGE_MAGIC, IMAGE_MAGIC_OFFSET, LOADER_CODE, PAGE  # noqa: E402

MRRC_CNTVCT_R0_R1 = 0xEC510F1E  # mrrc p15, 1, r0, r1, c14
PC = 15


def stop_at(gdb, address):
    if gdb.send("Z1,%x,4" % address) != "OK":
        raise RuntimeError("the GDB stub refused a breakpoint at 0x%x" % address)
    stop = gdb.send("c")
    if not stop.startswith(("T05", "S05")) or gdb.register(PC) != address:
        raise RuntimeError("the machine did not stop at 0x%x (%s)" % (address, stop))
    if gdb.send("z1,%x,4" % address) != "OK":
        raise RuntimeError("the GDB stub kept the breakpoint at 0x%x" % address)


def write_word(gdb, address, value):
    if gdb.send("M%x,4:%s" % (address, struct.pack("<I", value).hex())) != "OK":
        raise RuntimeError("cannot write 0x%x" % address)


def read_registers(gdb):
    return bytes.fromhex(gdb.send("g"))


def write_registers(gdb, registers):
    if gdb.send("G" + registers.hex()) != "OK":
        raise RuntimeError("cannot write the registers")


def count(gdb, entry):
    stop_at(gdb, entry)
    saved = read_registers(gdb)
    original = struct.unpack("<I", gdb.read_memory(entry, 4))[0]
    write_word(gdb, entry, MRRC_CNTVCT_R0_R1)
    stop_at(gdb, entry + 4)
    counter = gdb.register(0) | gdb.register(1) << 32
    write_word(gdb, entry, original)
    write_registers(gdb, saved)  # r0, r1 and the program counter as at ENTRY
    gdb.sock.sendall(b"$D#44")  # detach: the machine runs on
    print("entry.counter=%d" % counter)


def find(gdb, kernel_entry):
    stop_at(gdb, kernel_entry)
    tree = gdb.register(2)
    total = struct.unpack(">I", gdb.read_memory(tree + 4, 4))[0]
    chosen = chosen_properties(gdb.read_memory(tree, total))
    start = struct.unpack(">Q", chosen["korva,uefi-mmap-start"])[0]
    size = struct.unpack(">I", chosen["korva,uefi-mmap-size"])[0]
    stride = struct.unpack(">I", chosen["korva,uefi-mmap-desc-size"])[0]
    raw = gdb.read_memory(start, size)
    for offset in range(0, size - stride + 1, stride):
        kind, _, base, _, pages, _ = struct.unpack_from("<IIQQQQ", raw, offset)
        if kind != LOADER_CODE or pages * PAGE > (64 << 20):
            continue
        for page in range(base, base + pages * PAGE, PAGE):
            if struct.unpack("<I", gdb.read_memory(page + IMAGE_MAGIC_OFFSET, 4))[0] == IMAGE_MAGIC:
                print("image.base=0x%08x" % page)
                gdb.kill()
                return 0
    gdb.kill()
    raise RuntimeError("no boot image in the loader-code regions of the memory map")


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("count", "find"):
        raise SystemExit(__doc__)
    gdb = Gdb(sys.argv[1], 120)
    address = int(sys.argv[3], 0)
    return count(gdb, address) if sys.argv[2] == "count" else find(gdb, address)


if __name__ == "__main__":
    sys.exit(main() or 0)
