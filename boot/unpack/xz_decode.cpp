#include "boot/unpack/xz_decode.h"

#include <lzma.h>

#include "boot/unpack/heap.h"
#include "boot/unpack/heap_allocator.h"
#include "boot/unpack/xz_failure.h"

// liblzma verifies the stream's CRC32 with tables of its own, so no CRC table is built
// here.
int32_t xz_decode_whole(address32 input, size32 input_length, address32 output,
                        size32 output_length, decode_error_callback error_callback) {
  const lzma_allocator allocator = heap_allocator(decompressor_heap);
  uint64_t memory_limit = UINT64_MAX;  // the heap's size is the only limit
  size_t input_position = 0;
  size_t output_position = 0;
  // Without LZMA_CONCATENATED decoding ends at the end of the first stream. The call
  // releases everything it allocated, whatever the outcome.
  const lzma_ret result = lzma_stream_buffer_decode(
      &memory_limit, 0, &allocator, pointer_to<const uint8_t>(input),
      &input_position, input_length, pointer_to<uint8_t>(output),
      &output_position, output_length);
  const char* failure = xz_failure_message(result);
  if (failure == nullptr) return 0;
  error_callback(failure);
  return -1;
}
