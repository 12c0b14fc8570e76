#include "boot/unpack/heap_allocator.h"

#include "boot/unpack/heap.h"

namespace {

void* allocate_block(void* opaque, size_t count, size_t size) {
  heap_words& heap = *static_cast<heap_words*>(opaque);
  size_t total;
  if (__builtin_mul_overflow(count, size, &total) || total > static_cast<size_t>(INT32_MAX)) {
    return nullptr;
  }
  const address32 block = heap_alloc(heap, static_cast<int32_t>(total));
  return block != 0 ? pointer_to(block) : nullptr;
}

void release_block(void* opaque, void* block) {
  heap_release(*static_cast<heap_words*>(opaque), address_of(block));
}

}  // namespace

lzma_allocator heap_allocator(heap_words& heap) {
  return lzma_allocator{&allocate_block, &release_block, &heap};
}
