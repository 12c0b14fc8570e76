// Parameter block of the decode benchmark (testkernel/decodebench), at a fixed address
// next to it; scripts/benchmark.sh writes it with the same numbers.
#pragma once

#define DB_LINK_ADDRESS 0x50000000   // the harness is linked and loaded here
#define DB_PARAMS_ADDRESS 0x50400000
#define DB_PARAMS_MAGIC 0x42444B4B   // "KKDB"

#if defined(__cplusplus)
#include <stdint.h>

struct db_params {
  uint32_t magic;
  uint32_t input;          // first byte of the XZ stream
  uint32_t input_length;   // the stream and the 4 size bytes behind it
  uint32_t output;         // where the kernel is unpacked
  uint32_t output_limit;   // the unpacked kernel's length
  uint32_t heap_start;     // 8-byte aligned
  uint32_t heap_end;
};
static_assert(sizeof(db_params) == 28);
#endif
