#include "boot/unpack/payload.h"

#include <stdint.h>

#include "boot/handover.h"

size32 inflated_size(payload_bounds payload) {
  const uint8_t* word = pointer_to<const uint8_t>(payload.end - 4);
  return static_cast<size32>(word[0]) | static_cast<size32>(word[1]) << 8 |
         static_cast<size32>(word[2]) << 16 | static_cast<size32>(word[3]) << 24;
}

uint32_t image_inflated_size() { return inflated_size(payload_location()); }
