#!/usr/bin/env python3
"""Writes the parameter block of the test boot loader (testkernel/loader/params.h).

QEMU loads the block TL_PARAMS_OFFSET (0x1000) bytes above the loader, for example
  -device loader,file=testloader.bin,addr=A -device loader,file=PARAMS,addr=A+0x1000
  -device loader,addr=A,cpu-num=0
Numbers accept 0x prefixes. --mode takes svc, hyp, usr or sys, or a raw status with --cpsr.
"""
import argparse
import struct

MAGIC = 0x504C544B
MODES = {"usr": 0x10, "svc": 0x13, "hyp": 0x1A, "sys": 0x1F}
MASKS = 0x1C0  # A, I and F set
FLAG_ALIGNMENT_CHECK = 0x1


def number(text):
    return int(text, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--entry", type=number, required=True, help="address to jump to")
    parser.add_argument("--r0", type=number, default=0)
    parser.add_argument("--r1", type=number, default=0xFFFFFFFF, help="machine type")
    parser.add_argument("--r2", type=number, default=0, help="device tree address")
    parser.add_argument("--mode", choices=sorted(MODES), default="svc")
    parser.add_argument("--cpsr", type=number, help="status to enter with (overrides --mode)")
    parser.add_argument("--strict-alignment", action="store_true",
                        help="set SCTLR.A (and HSCTLR.A in HYP mode): unaligned accesses fault")
    parser.add_argument("--copy", nargs=3, type=number, metavar=("SOURCE", "DEST", "LENGTH"),
                        default=(0, 0, 0), help="copy LENGTH bytes (after the fill)")
    parser.add_argument("--fill", nargs=3, type=number, metavar=("START", "LENGTH", "WORD"),
                        default=(0, 0, 0), help="fill LENGTH bytes with WORD first")
    args = parser.parse_args()

    cpsr = args.cpsr if args.cpsr is not None else MODES[args.mode] | MASKS
    flags = FLAG_ALIGNMENT_CHECK if args.strict_alignment else 0
    words = [MAGIC, args.entry, args.r0, args.r1, args.r2, cpsr, flags, *args.copy, *args.fill]
    with open(args.output, "wb") as f:
        f.write(struct.pack("<13I", *[w & 0xFFFFFFFF for w in words]))


if __name__ == "__main__":
    main()
