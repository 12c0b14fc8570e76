#include "boot/unpack/heap.h"

heap_words decompressor_heap;

namespace {
constexpr address32 block_alignment = 4;
}

address32 heap_alloc(heap_words& heap, int32_t size) {
  if (size < 0) return 0;
  const address32 cursor = heap.heap_cursor != 0 ? heap.heap_cursor : heap.heap_start;
  // Neither the rounding nor the block's end may pass 4 GiB.
  if (cursor > UINT32_MAX - (block_alignment - 1)) return 0;
  const address32 block = (cursor + (block_alignment - 1)) & ~(block_alignment - 1);
  const size32 length = static_cast<size32>(size);
  if (length > UINT32_MAX - block) return 0;
  const address32 block_end = block + length;
  heap.heap_cursor = block_end;
  if (block_end >= heap.heap_end) return 0;
  ++heap.heap_live_count;
  return block;
}

void heap_release(heap_words& heap, address32 block) {
  if (block == 0) return;
  if (--heap.heap_live_count == 0) heap.heap_cursor = heap.heap_start;
}
