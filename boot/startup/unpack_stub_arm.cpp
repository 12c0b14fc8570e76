// Temporary stand-in for the payload unpacking, so that the image links and boots until
// the unpacking component lands (which replaces this file): decodes the payload with
// liblzma into the kernel address, taking the decoder's memory from the heap with a
// bump allocator, and stops the processor on any failure.
#include <stddef.h>
#include <stdint.h>

#include <lzma.h>

#include "boot/handover.h"

extern "C" {
__attribute__((visibility("hidden"))) extern const uint8_t __payload_start[];
__attribute__((visibility("hidden"))) extern const uint8_t __payload_end[];
void decompress_payload(uint32_t output, uint32_t heap_start, uint32_t heap_end);
}

namespace {

uint32_t heap_next;
uint32_t heap_limit;

void* heap_take(void*, size_t count, size_t size) {
  uint64_t bytes = static_cast<uint64_t>(count) * size;
  uint64_t block = (static_cast<uint64_t>(heap_next) + 7) & ~uint64_t{7};
  if (block + bytes > heap_limit) return nullptr;
  heap_next = static_cast<uint32_t>(block + bytes);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(block));
}

void heap_give_back(void*, void*) {}

[[noreturn]] void stop() {
  for (;;) {
  }
}

}  // namespace

void decompress_payload(uint32_t output, uint32_t heap_start, uint32_t heap_end) {
  heap_next = heap_start;
  heap_limit = heap_end;
  lzma_allocator allocator{heap_take, heap_give_back, nullptr};
  uint64_t memory_limit = UINT64_MAX;
  size_t input_position = 0;
  size_t output_position = 0;
  size_t kernel_size = image_inflated_size();
  lzma_ret result = lzma_stream_buffer_decode(
      &memory_limit, 0, &allocator, __payload_start, &input_position,
      static_cast<size_t>(__payload_end - __payload_start),
      reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(output)), &output_position, kernel_size);
  if (result != LZMA_OK || output_position != kernel_size) stop();
}
