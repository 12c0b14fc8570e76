// The kernel's length as the image's inflated-size word holds it.
#include <stdint.h>

#include "boot/handover.h"

// Placed by the link script directly behind the XZ stream, with no alignment. Hidden,
// so that the code reaches it relative to the program counter.
extern "C" __attribute__((visibility("hidden"))) const volatile uint8_t __inflated_size_word[4];

uint32_t image_inflated_size() {
  // One byte at a time: the word may lie at any address and the MMU may be off.
  return static_cast<uint32_t>(__inflated_size_word[0]) |
         static_cast<uint32_t>(__inflated_size_word[1]) << 8 |
         static_cast<uint32_t>(__inflated_size_word[2]) << 16 |
         static_cast<uint32_t>(__inflated_size_word[3]) << 24;
}
