// The decompressor heap as liblzma's allocator.
#pragma once

#include <stdint.h>

#include <lzma.h>

#include "boot/unpack/heap_words.h"

// An allocator whose requests go to heap_alloc and heap_release on the given words.
lzma_allocator heap_allocator(heap_words& heap);
