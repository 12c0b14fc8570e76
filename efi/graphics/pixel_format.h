// What the EFI stub makes of a graphics mode's pixel format.
#pragma once

#include "uefi/protocols/graphics_output.h"

// A mode can describe a frame buffer only for the formats RGB (0), BGR (1) and bit
// mask (2); blit-only (3), larger and negative values cannot.
constexpr bool is_usable_pixel_format(int32_t pixel_format) {
  return static_cast<uint32_t>(pixel_format) <= static_cast<uint32_t>(PixelBitMask);
}
