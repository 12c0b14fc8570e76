// Bits per pixel of a graphics mode, the depth that requests are matched against and
// that the mode listing prints.
#include "efi/graphics/graphics_output.h"

uint8_t mode_bits_per_pixel(int32_t pixel_format, EFI_PIXEL_BITMASK pixel_information) {
  if (pixel_format != PixelBitMask) return 32;
  const uint32_t all_channels = pixel_information.RedMask | pixel_information.GreenMask |
                                pixel_information.BlueMask | pixel_information.ReservedMask;
  if (all_channels == 0) return 0;
  // From the lowest set bit up to and including the highest.
  const int highest = 31 - __builtin_clz(all_channels);
  const int lowest = __builtin_ctz(all_channels);
  return static_cast<uint8_t>(highest + 1 - lowest);
}
