// Memory below 4 GiB for fuzzers of code that keeps its addresses in 32 bits: one region
// mapped once per process, poisoned for AddressSanitizer except the parts a run opens.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t low_memory_size = 8u << 20;

// The region's first byte (page aligned, below 4 GiB).
uint8_t* low_memory();
// Makes [start, start + length) addressable; everything else of the region stays poisoned.
void open_low_memory(const uint8_t* start, size_t length);
// Poisons the whole region again.
void close_low_memory();
