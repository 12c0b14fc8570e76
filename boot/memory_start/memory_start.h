// Start-of-RAM check: the boot wrapper's guess at the start of RAM, validated against the
// memory nodes of the device tree that the boot loader passed.
//
// Runs before the image has cleared its zero-initialised data and before any cache is on:
// it uses no global data, only its arguments, the stack and the device-tree library, and
// reads the tree in place without changing it.
#pragma once

#include <stdint.h>

// A 32-bit physical address, as the boot wrapper sees memory (the MMU is off or an
// identity map).
using address32 = uint32_t;

extern "C" {

// Returns the start of RAM: `guess` when it lies in a region that the tree's memory
// nodes describe, or when `tree` holds no usable tree or no usable region; otherwise the
// lowest described region base below 4 GiB, rounded up to a multiple of 2 MiB.
// `tree` is whatever the boot loader left in r2: a tree, a boot-tag list, or 0.
// AAPCS: the start-up code calls it with r0 = guess, r1 = tree and reads r0.
address32 resolve_memory_start(address32 guess, address32 tree);
}

// The first cell of the root node's property `name` ("#address-cells" or "#size-cells"),
// or 1 when the root or the property is missing or the value is shorter than one cell.
// `tree` must have passed fdt_check_header.
uint32_t read_root_cell_count(const void* tree, const char* name);
