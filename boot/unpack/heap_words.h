// The four words of the decompressor heap, kept in the zero-initialised data.
#pragma once

#include <stdint.h>

#include "support/address32.h"

struct heap_words {
  address32 heap_start;     // first byte of the heap
  address32 heap_end;       // first byte behind the heap
  address32 heap_cursor;    // next free byte; 0 until the first request
  int32_t heap_live_count;  // blocks handed out and not yet released
};
static_assert(sizeof(heap_words) == 16);
