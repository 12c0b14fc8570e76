// Bump allocator for the XZ decoder. Blocks are handed out upward from heap_start, each
// on a multiple of 4, and never reused one by one: the whole heap becomes free at once
// when the last live block is released. Pure 32-bit address arithmetic on the words;
// the decoder's allocator (heap_allocator.h) turns the addresses into pointers.
#pragma once

#include <stdint.h>

#include "support/address32.h"
#include "boot/unpack/heap_words.h"

// The heap the image decodes with. Its bounds are set by decompress_payload; the
// other words start at 0 because the start-up code clears the zero-initialised data.
extern heap_words decompressor_heap;

// Returns the block's address, or 0 when size is negative, when rounding the cursor up
// or the block's end would pass 4 GiB (these change nothing), or when the block does not
// fit below heap_end (a block ending exactly at heap_end does not fit). A request that
// fails against heap_end leaves the cursor past the end, so every later request fails
// too until the last live block is released. Size 0 is a valid, counted block.
address32 heap_alloc(heap_words& heap, int32_t size);

// Counts the block as released; the last release resets the cursor to heap_start.
// A null block is not a block and changes nothing.
void heap_release(heap_words& heap, address32 block);
