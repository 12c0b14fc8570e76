#!/usr/bin/env python3
"""Stamps the test kernel's header and optionally pads it to a given size.

The padding is deterministic, kernel-like data (A32-style instruction words drawn from
a skewed vocabulary, branch-with-link words, text tables and small data tables) that
compresses about as well as a real kernel, so that a padded test kernel exercises the
decoder, the heap and the relocation at realistic scale. The header (at offset 0x40,
see testkernel/kernel/layout.h) gets the total size and the CRC-32 of the whole file
taken with the CRC word as 0; the kernel checks both when it runs.

  pad_kernel.py --input testkernel.unstamped.bin --output K [--size BYTES] [--seed N]
"""
import argparse
import array
import random
import struct
import sys
import zlib

HEADER_OFFSET = 0x40
HEADER_MAGIC = 0x314B544B
BODY_SIZE = HEADER_OFFSET + 0x04
BODY_CRC = HEADER_OFFSET + 0x08
CHUNK = 4096


def make_vocabulary(rng):
    """A32-looking words: data processing, loads and stores, moves, compares."""
    words = []
    for _ in range(4096):
        kind = rng.random()
        rn, rd = rng.randrange(16), rng.randrange(16)
        if kind < 0.4:
            op = rng.choice((0x0, 0x2, 0x4, 0xA, 0xC, 0xD, 0xE))
            word = 0xE0000000 | (rng.randrange(2) << 25) | (op << 21) | (rn << 16) | (rd << 12) | rng.randrange(256)
        elif kind < 0.75:
            word = 0xE5900000 | (rng.randrange(2) << 20) | (rn << 16) | (rd << 12) | (rng.randrange(64) << 2)
        elif kind < 0.9:
            word = 0xE3A00000 | (rd << 12) | rng.randrange(256)
        else:
            word = 0xE3500000 | (rn << 16) | rng.randrange(256)
        words.append(word)
    return words


def make_text_pool(rng):
    syllables = ["ker", "nel", "dev", "ice", "mem", "ory", "ini", "t_", "drv", "pci", "irq",
                 "clk", "fail", "ed ", "to ", "reg", "map", "%s", "%d", "0x%x", ": ", "\n"]
    pieces = []
    for _ in range(3000):
        pieces.append("".join(rng.choice(syllables) for _ in range(rng.randrange(3, 12))) + "\0")
    return "".join(pieces).encode()


def kernel_like(length, seed):
    rng = random.Random(seed)
    vocabulary = make_vocabulary(rng)
    weights = [1.0 / (i + 1) for i in range(len(vocabulary))]
    cumulative = []
    total = 0.0
    for w in weights:
        total += w
        cumulative.append(total)
    text = make_text_pool(rng)
    out = bytearray()
    while len(out) < length:
        kind = rng.random()
        if kind < 0.75:
            code = array.array("I", rng.choices(vocabulary, cum_weights=cumulative, k=CHUNK // 4))
            for i in range(0, len(code), rng.randrange(5, 12)):
                if rng.random() < 0.5:
                    code[i] = 0xEB000000 | rng.randrange(1 << 24)  # BL with its offset
                else:
                    code[i] ^= rng.randrange(1 << 12)  # a fresh immediate
            out += code.tobytes()
        elif kind < 0.9:
            start = rng.randrange(len(text) - CHUNK)
            out += text[start:start + CHUNK]
        else:
            table = array.array("I", (0xC0000000 | (rng.randrange(1 << 14) << 4) if rng.random() < 0.5
                                      else rng.randrange(64) for _ in range(CHUNK // 4)))
            out += table.tobytes()
    return bytes(out[:length])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True, help="the unstamped test kernel")
    parser.add_argument("--output", required=True)
    parser.add_argument("--size", type=lambda v: int(v, 0), default=0,
                        help="total size in bytes (default: no padding)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    with open(args.input, "rb") as f:
        body = bytearray(f.read())
    if len(body) < HEADER_OFFSET + 16 or struct.unpack_from("<I", body, HEADER_OFFSET)[0] != HEADER_MAGIC:
        sys.exit(f"pad_kernel: {args.input} is not the test kernel (no header at 0x40)")
    if args.size:
        if args.size < len(body):
            sys.exit(f"pad_kernel: --size {args.size} is below the kernel's own {len(body)} bytes")
        body += kernel_like(args.size - len(body), args.seed)
    if len(body) >= 1 << 32:
        sys.exit("pad_kernel: a kernel must stay below 4 GiB")
    struct.pack_into("<II", body, BODY_SIZE, len(body), 0)
    struct.pack_into("<I", body, BODY_CRC, zlib.crc32(body))
    with open(args.output, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
