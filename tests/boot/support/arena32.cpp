/*
 * Maps memory with MAP_32BIT so that its address fits 32 bits; failure aborts, so the destructor
 * always has a mapping to release.
 */
#include "support/arena32.h"

#include <sys/mman.h>

#include <cstdlib>

arena32::arena32(size32 size) : base_(0), size_(size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (memory == MAP_FAILED) std::abort();
  base_ = address_of(memory);
}

arena32::~arena32() { munmap(pointer_to(base_), size_); }
