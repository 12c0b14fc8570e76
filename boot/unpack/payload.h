// Where the image keeps its compressed kernel: the XZ stream, directly followed by the
// kernel's length as a little-endian u32 (the inflated-size word), with no alignment.
#pragma once

#include "support/address32.h"

struct payload_bounds {
  address32 start;  // first byte of the XZ stream
  address32 end;    // first byte behind the inflated-size word
};

// The running addresses of the payload. The image takes them from its link symbols;
// host tests define their own.
payload_bounds payload_location();

// The kernel's length from the inflated-size word, read one byte at a time.
size32 inflated_size(payload_bounds payload);
