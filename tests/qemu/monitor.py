#!/usr/bin/env python3
"""Watches a QEMU run through its human monitor socket until the processor halts.

A halt is a branch to itself (the A32 word 0xEAFFFFFE) that the program counter
stays on. On a halt it prints "halted pc=0x%08x cpsr=0x%08x", quits QEMU and exits 0;
when QEMU ends first it prints "exited" and exits 2; after the time limit it prints
"running pc=..." , quits QEMU and exits 1.

  monitor.py SOCKET --seconds N [--pid QEMU_PID]
"""
import argparse
import os
import re
import socket
import sys
import time

BRANCH_TO_SELF = 0xEAFFFFFE


def alive(pid):
    if pid is None:
        return True
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


class Monitor:
    def __init__(self, path, deadline, pid):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline or not alive(pid):
                    raise
                time.sleep(0.05)
        self.sock.settimeout(10)
        self.read_prompt()

    def read_prompt(self):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            data += chunk
        return data.decode(errors="replace")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.read_prompt()

    def registers(self):
        out = self.command("info registers")
        pc = re.search(r"R15=([0-9a-fA-F]{8})", out)
        psr = re.search(r"PSR=([0-9a-fA-F]{8})", out)
        if not pc:
            raise EOFError
        return int(pc.group(1), 16), int(psr.group(1), 16) if psr else 0

    def word(self, address):
        out = self.command(f"xp /1wx {address:#x}")
        match = re.search(r":\s*0x([0-9a-fA-F]{8})", out)
        return int(match.group(1), 16) if match else None

    def quit(self):
        try:
            self.sock.sendall(b"quit\n")
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("socket")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--pid", type=int, help="give up at once when this process is gone")
    args = parser.parse_args()
    deadline = time.monotonic() + args.seconds
    try:
        monitor = Monitor(args.socket, deadline, args.pid)
        pc = None
        while time.monotonic() < deadline:
            pc, psr = monitor.registers()
            if monitor.word(pc) == BRANCH_TO_SELF:
                time.sleep(0.2)
                again, _ = monitor.registers()
                if again == pc:
                    print(f"halted pc={pc:#010x} cpsr={psr:#010x}")
                    monitor.quit()
                    return 0
            time.sleep(0.25)
        print(f"running pc={pc:#010x}" if pc is not None else "running")
        monitor.quit()
        return 1
    except (EOFError, OSError):
        print("exited")
        return 2


if __name__ == "__main__":
    sys.exit(main())
