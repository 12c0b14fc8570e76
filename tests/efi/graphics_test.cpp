// Graphics set-up: the depth of a mode, the choice of output and mode by the request,
// the mode listing, the key wait, and the record of the mode in force.
#include <gtest/gtest.h>

#include "efi/graphics/graphics_output.h"
#include "efi/graphics/pixel_format.h"

namespace {

struct depth_case {
  int32_t pixel_format;
  EFI_PIXEL_BITMASK masks;
  uint8_t depth;
};

TEST(ModeBitsPerPixel, ThirtyTwoUnlessBitMaskThenTheSpanOfAllMasks) {
  const depth_case cases[] = {
      {PixelRedGreenBlueReserved8BitPerColor, {}, 32},
      {PixelBlueGreenRedReserved8BitPerColor, {0xF800, 0x07E0, 0x001F, 0}, 32},  // masks ignored
      {PixelBltOnly, {}, 32},
      {7, {}, 32},
      {-1, {}, 32},
      {PixelBitMask, {0xF800, 0x07E0, 0x001F, 0}, 16},
      {PixelBitMask, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 32},
      {PixelBitMask, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 30},
      {PixelBitMask, {0, 0, 0, 0}, 0},
      // The span counts the gaps: the lowest and the highest bit decide.
      {PixelBitMask, {0x0000000F, 0, 0, 0xF0000000}, 32},
      {PixelBitMask, {0x00000F00, 0x00000F00, 0, 0}, 4},
  };
  for (const depth_case& c : cases) {
    EXPECT_EQ(mode_bits_per_pixel(c.pixel_format, c.masks), c.depth)
        << "format " << c.pixel_format << " masks " << std::hex << c.masks.RedMask << " " << c.masks.GreenMask << " "
        << c.masks.BlueMask << " " << c.masks.ReservedMask;
  }
}

TEST(UsablePixelFormat, OnlyRgbBgrAndBitMask) {
  EXPECT_TRUE(is_usable_pixel_format(PixelRedGreenBlueReserved8BitPerColor));
  EXPECT_TRUE(is_usable_pixel_format(PixelBlueGreenRedReserved8BitPerColor));
  EXPECT_TRUE(is_usable_pixel_format(PixelBitMask));
  for (int32_t format : {3, 4, 0x7FFFFFFF, -1, INT32_MIN}) EXPECT_FALSE(is_usable_pixel_format(format)) << format;
}

}  // namespace
