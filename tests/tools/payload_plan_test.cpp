// How the tool sizes the stream's dictionary and the heap, and where the 32-bit layout ends.
#include <gtest/gtest.h>

#include "tools/mkbootimage/image_builder.h"
#include "tools/mkbootimage/xz_stream.h"

namespace {

TEST(payload_plan, dictionary_is_the_smallest_valid_size_covering_the_kernel) {
  struct {
    uint64_t kernel;
    uint32_t dictionary;
  } cases[] = {
      {1, 4096},
      {4096, 4096},
      {4097, 6144},
      {6144, 6144},
      {6145, 8192},
      {1 << 20, 1 << 20},
      {(1 << 20) + 1, 3 << 19},
      {21578468, 24 << 20},   // a kernel of 21.6 MB
      {(32 << 20) + 1, 48 << 20},
      {(48 << 20) + 1, 64 << 20},
      {64 << 20, 64 << 20},
      {(64 << 20) + 1, 64 << 20},  // larger kernels keep the largest dictionary
      {0xFFFFFFFFull, 64 << 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_dictionary(c.kernel), c.dictionary) << c.kernel;
    EXPECT_EQ(heap_size_for(c.dictionary), c.dictionary + 0x10000);
  }
}

TEST(payload_plan, the_kernel_and_the_image_must_share_a_32_bit_address_space) {
  const uint64_t heap = heap_size_for(64 << 20);
  EXPECT_TRUE(check_fits_32_bits(20 << 20, 9 << 20, heap).ok());
  EXPECT_TRUE(check_fits_32_bits(0xC0000000ull, 0x10000000ull, heap).ok());
  auto too_large = check_fits_32_bits(0xF0000000ull, 0x0C000000ull, heap);
  ASSERT_FALSE(too_large.ok());
  EXPECT_NE(too_large.error().find("too large for the 32-bit layout"), std::string::npos);
  EXPECT_FALSE(check_fits_32_bits(0xFFFFFFFFull, 1, heap).ok());
}

}  // namespace
