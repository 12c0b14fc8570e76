#!/usr/bin/env python3
"""Reads the boot wrapper's translation table through QEMU's monitor and checks it.

Waits until the processor spins at the kernel address (the payload is a branch to
itself), saves the 16 KiB below the kernel address and compares every section entry
with the identity map the cache-on step must build: inside the 256 MiB window from the
table's address rounded down to 256 KiB the entry is (i << 20) | INSIDE, elsewhere
(i << 20) | 0xC12, except for the sections of the running code, which always hold the
inside value: the section of CODE must, and only sections within a MiB of it may.

  section_table.py SOCKET --pid PID --kernel ADDRESS --inside 0xC0E --code ADDRESS
Prints "table ok" or the wrong entries; exits 0 when the table is right.
"""
import argparse
import os
import re
import socket
import struct
import sys
import time


def monitor(path, deadline):
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            sock.settimeout(10)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def command(sock, text=None):
    if text is not None:
        sock.sendall(text.encode() + b"\n")
    data = b""
    while not data.endswith(b"(qemu) "):
        chunk = sock.recv(4096)
        if not chunk:
            raise EOFError
        data += chunk
    return data.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("socket")
    parser.add_argument("--kernel", type=lambda t: int(t, 0), required=True)
    parser.add_argument("--inside", type=lambda t: int(t, 0), required=True)
    parser.add_argument("--code", type=lambda t: int(t, 0), required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    deadline = time.monotonic() + args.seconds
    sock = monitor(args.socket, deadline)
    command(sock)
    while True:
        out = command(sock, "info registers")
        pc = re.search(r"R15=([0-9a-fA-F]{8})", out)
        if pc and int(pc.group(1), 16) == args.kernel:
            break
        if time.monotonic() > deadline:
            print(f"the kernel was not reached (pc={pc.group(1) if pc else '?'})")
            sock.sendall(b"quit\n")
            return 1
        time.sleep(0.1)

    table = (args.kernel - 0x4000) & ~0x3FFF
    words = {}
    for line in command(sock, f"xp /4096wx {table:#x}").splitlines():
        match = re.match(r"\s*([0-9a-fA-F]+):((?:\s+0x[0-9a-fA-F]{8})+)", line)
        if match:
            address = int(match.group(1), 16)
            for n, word in enumerate(match.group(2).split()):
                words[address + 4 * n] = int(word, 16)
    entries = [words.get(table + 4 * i) for i in range(4096)]
    sock.sendall(b"quit\n")

    base = table & ~0x3FFFF
    end = (base + 0x10000000) & 0xFFFFFFFF
    code_sections = range(max(0, (args.code >> 20) - 1), min(4096, (args.code >> 20) + 3))
    wrong = []
    for i, entry in enumerate(entries):
        inside = (i << 20) | args.inside
        want = inside if base <= (i << 20) < end else (i << 20) | 0xC12
        if entry is None:
            wrong.append(f"entry {i:#x} could not be read")
        elif entry != want and not (entry == inside and i in code_sections):
            wrong.append(f"entry {i:#x}: {entry:#010x}, expected {want:#010x}")
    code = args.code >> 20
    if entries[code] != (code << 20) | args.inside:
        wrong.append(f"the code's section {code:#x} holds {entries[code]:#010x}, not the inside value")
    if wrong:
        print("\n".join(wrong[:10]))
        return 1
    print("table ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
