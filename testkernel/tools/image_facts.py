#!/usr/bin/env python3
"""Prints where the parts of a boot image lie, read from the image itself.

The header words give the size record, the size record gives the offset of the
inflated-size word (which follows the XZ stream directly), and the stream is measured
backward from its footer and index, so that a byte pattern inside the code cannot be
mistaken for its start. The PE/COFF header gives the code and data sections.

  image_facts.py IMAGE              all facts, one "key=value" per line
  image_facts.py IMAGE --get KEY    one value
"""
import argparse
import struct
import sys

XZ_MAGIC = b"\xfd7zXZ\x00"


def varint(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos
        if shift > 63:
            raise ValueError("bad number in the XZ index")


def stream_start(data, end):
    footer = data[end - 12:end]
    if footer[10:12] != b"YZ":
        raise ValueError("no XZ stream footer before the inflated-size word")
    index_size = (struct.unpack_from("<I", footer, 4)[0] + 1) * 4
    index = end - 12 - index_size
    if data[index] != 0:
        raise ValueError("no XZ index where the footer points")
    records, pos = varint(data, index + 1)
    blocks = 0
    for _ in range(records):
        unpadded, pos = varint(data, pos)
        _, pos = varint(data, pos)
        blocks += (unpadded + 3) & ~3
    start = index - blocks - 12
    if start < 0 or data[start:start + 6] != XZ_MAGIC:
        raise ValueError("no XZ stream header where the index points")
    return start


def dictionary_size(data, start):
    """The LZMA2 dictionary size from the first block header's filter flags."""
    block = start + 12
    flags = data[block + 1]
    pos = block + 2
    if flags & 0x40:
        _, pos = varint(data, pos)
    if flags & 0x80:
        _, pos = varint(data, pos)
    for _ in range((flags & 3) + 1):
        filter_id, pos = varint(data, pos)
        size, pos = varint(data, pos)
        if filter_id == 0x21 and size == 1:
            bits = data[pos] & 0x3F
            if bits > 40:
                raise ValueError("bad LZMA2 dictionary size")
            return 0xFFFFFFFF if bits == 40 else (2 | (bits & 1)) << (bits // 2 + 11)
        pos += size
    raise ValueError("no LZMA2 filter in the first block")


def facts(path):
    with open(path, "rb") as f:
        data = f.read()
    word = lambda offset: struct.unpack_from("<I", data, offset)[0]
    if len(data) < 0x1000 or word(0x24) != 0x016F2818 or data[:2] != b"MZ":
        raise ValueError("not a boot image (magic words missing)")
    record = word(0x38)
    size_word = word(record + 8)
    pe = word(0x3C)
    optional = pe + 24
    sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    section = {}
    for i in range(count):
        name = data[sections + 40 * i:sections + 40 * i + 8].rstrip(b"\0").decode()
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, sections + 40 * i + 8)
        section[name] = (vaddr, vsize, rawptr, rawsize)
    code_start = word(optional + 20)  # BaseOfCode
    data_start, data_vsize, _, data_raw = section[".data"]
    payload_start = stream_start(data, size_word)
    out = {
        "file_size": len(data),
        "code_start": code_start,
        "payload_start": payload_start,
        "payload_end": size_word,
        "payload_size": size_word - payload_start,
        "size_word": size_word,
        "inflated_size": word(size_word),
        "dictionary_size": dictionary_size(data, payload_start),
        "kernel_offset": word(record + 16),
        "heap_size": word(record + 20),
        "data_start": data_start,
        "data_file_size": len(data) - data_start,
        "data_virtual_size": data_vsize,
        "code_and_rodata_bytes": payload_start - code_start,
        "padding_bytes": data_start - (size_word + 4),
        "wrapper_bytes": (payload_start - code_start) + (len(data) - data_start),
    }
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("--get")
    args = parser.parse_args()
    try:
        values = facts(args.image)
    except (OSError, ValueError, KeyError, IndexError, struct.error) as error:
        sys.exit(f"image_facts: {args.image}: {error}")
    if args.get:
        if args.get not in values:
            sys.exit(f"image_facts: no fact named {args.get}")
        print(values[args.get])
    else:
        for key, value in values.items():
            print(f"{key}={value}")


if __name__ == "__main__":
    main()
