// Memory below 4 GiB for tests of code that keeps its addresses in 32 bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "support/address32.h"

class arena32 {
 public:
  // Maps size bytes of zeroed memory below 4 GiB; the base is page aligned.
  explicit arena32(size32 size);
  ~arena32();
  arena32(const arena32&) = delete;
  arena32& operator=(const arena32&) = delete;

  address32 base() const { return base_; }
  size32 size() const { return size_; }
  uint8_t* at(size32 offset) const { return pointer_to<uint8_t>(base_ + offset); }

 private:
  address32 base_;
  size32 size_;
};
