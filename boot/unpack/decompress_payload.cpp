#include "boot/unpack/decompress_payload.h"

#include "boot/unpack/emit.h"
#include "boot/unpack/halt.h"
#include "boot/unpack/heap.h"
#include "boot/unpack/payload.h"

void unpack_payload(address32 output, address32 heap_start, address32 heap_end,
                    decode_error_callback on_decode_error) {
  decompressor_heap.heap_start = heap_start;
  decompressor_heap.heap_end = heap_end;
  emit_text("Uncompressing Korva...");
  // The input includes the size word behind the stream; the decoder stops at the
  // stream's end. The output may not reach past the kernel's length.
  const payload_bounds payload = payload_location();
  const int32_t result = xz_decode_whole(payload.start, payload.end - payload.start, output,
                                         inflated_size(payload), on_decode_error);
  if (result != 0) halt_with_message("decompressor returned an error");
  emit_text(" done, booting the kernel.\n");
}

extern "C" void decompress_payload(uint32_t output, uint32_t heap_start, uint32_t heap_end) {
  unpack_payload(output, heap_start, heap_end, &halt_with_message);
}
