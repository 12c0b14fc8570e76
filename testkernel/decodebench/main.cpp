// Decode benchmark: runs the payload decode exactly as the boot wrapper calls it (one
// lzma_stream_buffer_decode over the whole stream with its size bytes, a bump allocator
// over an 8-byte aligned heap, the output bounded by the kernel's length), linked with
// the image's own memory routines, and reports the guest instructions of that call
// alone: under -icount shift=4,sleep=off CNTVCT advances one tick per instruction.
//
// Report: decode.instructions=%u decode.result=%u decode.output=%u, exit status 42.
#include <stddef.h>
#include <stdint.h>
#define LZMA_MANUAL_HEADERS 1
#include <lzma.h>

#include "testkernel/decodebench/params.h"

extern "C" {
uint64_t db_read_counter();
uint32_t db_semihost(uint32_t operation, const void* argument);
[[noreturn]] void db_main();
}

namespace {

uint32_t heap_cursor;
uint32_t heap_end;
uint32_t heap_start;
int32_t heap_live;

// The wrapper's heap discipline: blocks upward from the start, all freed together.
void* bump_alloc(void*, size_t count, size_t size) {
  const uint64_t bytes = uint64_t{count} * size;
  const uint32_t block = (heap_cursor + 7) & ~7u;
  if (bytes >= heap_end - block) return nullptr;
  heap_cursor = block + static_cast<uint32_t>(bytes);
  ++heap_live;
  return reinterpret_cast<void*>(block);
}

void bump_free(void*, void* block) {
  if (block == nullptr) return;
  if (--heap_live == 0) heap_cursor = heap_start;
}

void write_text(const char* text) { db_semihost(0x04, text); }

void write_value(const char* key, uint32_t value) {
  char line[48];
  size_t n = 0;
  while (*key != '\0') line[n++] = *key++;
  line[n++] = '=';
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line[n++] = digits[--count];
  line[n++] = '\n';
  line[n] = '\0';
  write_text(line);
}

[[noreturn]] void exit_with(uint32_t status) {
  const uint32_t block[2] = {0x20026, status};
  db_semihost(0x20, block);
  for (;;) {
  }
}

}  // namespace

extern "C" void db_main() {
  const auto* params = reinterpret_cast<const db_params*>(DB_PARAMS_ADDRESS);
  if (params->magic != DB_PARAMS_MAGIC) {
    write_text("decode.error=no parameter block\n");
    exit_with(4);
  }
  heap_start = params->heap_start;
  heap_cursor = heap_start;
  heap_end = params->heap_end;
  lzma_allocator allocator = {bump_alloc, bump_free, nullptr};
  uint64_t memory_limit = UINT64_MAX;
  size_t input_position = 0;
  size_t output_position = 0;

  // Two back-to-back reads give the cost of the measurement itself.
  const uint64_t calibration_start = db_read_counter();
  const uint64_t calibration_end = db_read_counter();
  const uint64_t start = db_read_counter();
  const lzma_ret result = lzma_stream_buffer_decode(
      &memory_limit, 0, &allocator, reinterpret_cast<const uint8_t*>(params->input),
      &input_position, params->input_length, reinterpret_cast<uint8_t*>(params->output),
      &output_position, params->output_limit);
  const uint64_t end = db_read_counter();

  write_value("decode.instructions",
              static_cast<uint32_t>((end - start) - (calibration_end - calibration_start)));
  write_value("decode.result", static_cast<uint32_t>(result));
  write_value("decode.output", static_cast<uint32_t>(output_position));
  exit_with(42);
}
