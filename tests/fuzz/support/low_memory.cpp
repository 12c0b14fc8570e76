#include "support/low_memory.h"

#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace {

uint8_t* map_region() {
  // Below the sanitizer's shadow and well clear of the program's own low mappings.
  for (uintptr_t address = 0x60000000; address < 0xF0000000; address += 0x10000000) {
    void* want = reinterpret_cast<void*>(address);
    void* got = mmap(want, low_memory_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (got == want) return static_cast<uint8_t*>(got);
    if (got != MAP_FAILED) munmap(got, low_memory_size);
  }
  fprintf(stderr, "low_memory: no room below 4 GiB\n");
  abort();
}

}  // namespace

uint8_t* low_memory() {
  static uint8_t* const region = [] {
    uint8_t* base = map_region();
    ASAN_POISON_MEMORY_REGION(base, low_memory_size);
    return base;
  }();
  return region;
}

void open_low_memory(const uint8_t* start, size_t length) { ASAN_UNPOISON_MEMORY_REGION(start, length); }

void close_low_memory() { ASAN_POISON_MEMORY_REGION(low_memory(), low_memory_size); }
