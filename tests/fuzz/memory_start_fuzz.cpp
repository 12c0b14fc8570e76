// The start-of-RAM check over whatever a boot loader leaves in r2. The input is the
// guess (4 bytes, little endian), one byte whose low 3 bits misplace the block from an
// 8-byte boundary, and the block itself. The block lies below 4 GiB with everything
// around it poisoned. A block that starts like a device tree is trusted to span its
// header and its totalsize (the check has no other length to go by): the copy is made
// that long, zero-filled behind the input, and headers claiming more than 1 MiB are
// skipped.
//
// The seeds are trees compiled by dtc (memory nodes with one- and two-cell entries, a
// "korva,usable-memory" node, no memory node), each behind a guess and a placement byte.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <libfdt.h>

#include "boot/memory_start/memory_start.h"
#include "support/low_memory.h"

namespace {

constexpr size_t largest_tree = 1u << 20;
constexpr uint32_t ram_start_alignment = 0x200000;

uint32_t read_be32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t guess = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  const size_t misplacement = data[4] & 7;
  const uint8_t* block = data + 5;
  const size_t block_size = size - 5;

  // Whatever lies at r2 spans at least the word the check reads first; a tree at least
  // its header.
  size_t length = block_size < 4 ? 4 : block_size;
  if (block_size >= 4 && read_be32(block) == FDT_MAGIC) {
    const size_t total = block_size >= 8 ? read_be32(block + 4) : 0;
    if (total > largest_tree) return 0;
    if (total > length) length = total;
    if (length < sizeof(fdt_header)) length = sizeof(fdt_header);
  }
  if (length > low_memory_size - 8) return 0;

  uint8_t* tree = low_memory() + misplacement;
  open_low_memory(tree, length);
  memset(tree, 0, length);
  memcpy(tree, block, block_size);
  uint8_t* before = static_cast<uint8_t*>(malloc(length));
  memcpy(before, tree, length);

  const address32 tree_address = static_cast<address32>(reinterpret_cast<uintptr_t>(tree));
  const address32 start = resolve_memory_start(guess, tree_address);
  // The guess, or a described base rounded up to 2 MiB; the tree is only read.
  if (start != guess && start % ram_start_alignment != 0) abort();
  if (memcmp(before, tree, length) != 0) abort();
  if (resolve_memory_start(guess, tree_address) != start) abort();

  free(before);
  close_low_memory();
  return 0;
}
