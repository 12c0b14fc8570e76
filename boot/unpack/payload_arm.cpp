#include "boot/unpack/payload.h"

#include <stdint.h>

// Defined by the link script around the payload. Hidden, so that the code reaches them
// relative to the program counter wherever the image runs.
extern "C" {
__attribute__((visibility("hidden"))) extern const uint8_t __payload_start[];
__attribute__((visibility("hidden"))) extern const uint8_t __payload_end[];
}

payload_bounds payload_location() {
  return payload_bounds{address_of(__payload_start), address_of(__payload_end)};
}
