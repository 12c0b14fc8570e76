// The payload decoder over mutated XZ streams, as the boot wrapper runs it: the whole
// stream in one buffer, a bounded output and a small decompressor heap, all below
// 4 GiB. The input buffer is exactly the stream (everything around it poisoned); the
// bytes behind the output and behind the heap are a pattern that must survive, since
// the decoder's own writes are not instrumented. Every run must give all of the heap
// back, and report through the callback exactly when it fails.
//
// The decoder is not instrumented, so coverage cannot lead the mutations past the
// header checksums: the harness rewrites the stream header's and the first block
// header's CRC32 to match, and the mutated blocks reach the decoder proper.
//
// The seeds are small streams made by xz with the image's settings (CRC32 check, the
// ARM branch filter before LZMA2, a 64 KiB dictionary), one without the branch filter
// and with a CRC64 check, and the stream of an empty file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <lzma.h>

#include "boot/unpack/heap.h"
#include "boot/unpack/xz_decode.h"
#include "support/low_memory.h"

namespace {

constexpr size_t input_offset = 0;
constexpr size_t largest_input = 1u << 20;
constexpr size_t output_offset = 2u << 20;
constexpr size_t output_size = 256u << 10;
constexpr size_t heap_offset = 4u << 20;
constexpr size_t heap_size = 256u << 10;
constexpr size_t guard_size = 4096;
constexpr uint8_t guard_byte = 0xA5;

unsigned failures_reported = 0;
const char* last_failure = nullptr;

void record_failure(const char* message) {
  ++failures_reported;
  last_failure = message;
}

void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Stream header: magic (6 bytes), flags (2), CRC32 of the flags. The first block header
// follows: its size byte (size / 4 - 1, 0 marks the index instead), and a CRC32 over
// everything before its last 4 bytes.
void match_header_checksums(uint8_t* stream, size_t size) {
  static const uint8_t magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  if (size < 12 || memcmp(stream, magic, sizeof magic) != 0) return;
  put_le32(stream + 8, lzma_crc32(stream + 6, 2, 0));
  if (size < 13 || stream[12] == 0) return;
  const size_t block_header = (size_t{stream[12]} + 1) * 4;
  if (size - 12 < block_header) return;
  put_le32(stream + 12 + block_header - 4, lzma_crc32(stream + 12, block_header - 4, 0));
}

address32 address_of(const uint8_t* pointer) { return static_cast<address32>(reinterpret_cast<uintptr_t>(pointer)); }

uint8_t* open_guarded(size_t offset, size_t size) {
  uint8_t* start = low_memory() + offset;
  open_low_memory(start, size + guard_size);
  memset(start + size, guard_byte, guard_size);
  return start;
}

bool guard_intact(const uint8_t* end) {
  for (size_t i = 0; i < guard_size; ++i)
    if (end[i] != guard_byte) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > largest_input) return 0;
  uint8_t* input = low_memory() + input_offset;
  open_low_memory(input, size);
  if (size != 0) memcpy(input, data, size);
  match_header_checksums(input, size);
  uint8_t* output = open_guarded(output_offset, output_size);
  uint8_t* heap = open_guarded(heap_offset, heap_size);

  decompressor_heap = {address_of(heap), address_of(heap + heap_size), 0, 0};
  failures_reported = 0;
  last_failure = nullptr;
  const int32_t result = xz_decode_whole(address_of(input), static_cast<size32>(size), address_of(output),
                                         static_cast<size32>(output_size), record_failure);

  if (result != 0 && result != -1) abort();
  if ((result == -1) != (failures_reported == 1) || (result == 0 && failures_reported != 0)) abort();
  if (result == -1 && (last_failure == nullptr || last_failure[0] == 0)) abort();
  if (decompressor_heap.heap_live_count != 0) abort();
  if (!guard_intact(output + output_size) || !guard_intact(heap + heap_size)) abort();

  close_low_memory();
  return 0;
}
