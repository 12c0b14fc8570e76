// The image's memory and string routines, compiled for the host under test names and
// compared with their standard meaning.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/libc_under_test.h"

namespace {

constexpr size_t span = 160;

std::array<unsigned char, span> numbered() {
  std::array<unsigned char, span> a{};
  for (size_t i = 0; i < span; ++i) a[i] = static_cast<unsigned char>(i * 7 + 1);
  return a;
}

// Copy lengths: every length up to 40 bytes (the short copies, the bytes up to a word
// boundary, single words and the first block), then lengths around two and three
// blocks of eight words and four-word groups of the merging copy.
std::vector<size_t> copy_lengths() {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (size_t length : {47, 48, 49, 63, 64, 65, 66, 67, 79, 95, 96, 97, 98, 99, 131, 140}) {
    lengths.push_back(length);
  }
  return lengths;
}

// Every alignment of destination and source with every copy length: the word paths
// and the byte paths before and after them; nothing outside the destination changes.
TEST(Memory, CopyAndFillAtEveryAlignment) {
  const std::vector<size_t> lengths = copy_lengths();
  for (size_t to = 0; to < 8; ++to) {
    for (size_t from = 0; from < 8; ++from) {
      for (size_t length : lengths) {
        const auto source = numbered();
        std::array<unsigned char, span> copied{}, expected{};
        EXPECT_EQ(test_memcpy(&copied[to], &source[from], length), &copied[to]);
        std::memcpy(&expected[to], &source[from], length);
        EXPECT_EQ(copied, expected) << "memcpy " << to << " " << from << " " << length;
      }
    }
    for (size_t length = 0; length <= 40; ++length) {
      auto filled = numbered();
      auto expected = numbered();
      EXPECT_EQ(test_memset(&filled[to], 0x1C5, length), &filled[to]);
      std::memset(&expected[to], 0xC5, length);
      EXPECT_EQ(filled, expected) << "memset " << to << " " << length;
    }
  }
}

// A source that ends where its allocation ends, at each alignment: the copy reads no
// byte behind it (AddressSanitizer reports any such read).
TEST(Memory, CopyReadsNothingBehindTheSource) {
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t length = 1; length <= 72; ++length) {
      auto* block = new unsigned char[offset + length];
      for (size_t i = 0; i < offset + length; ++i) block[i] = static_cast<unsigned char>(i * 5 + 3);
      for (size_t to = 0; to < 4; ++to) {
        std::array<unsigned char, 80> copied{};
        test_memcpy(&copied[to], block + offset, length);
        EXPECT_EQ(std::memcmp(&copied[to], block + offset, length), 0)
            << "offset " << offset << " length " << length << " to " << to;
      }
      delete[] block;
    }
  }
}

TEST(Memory, MoveOverlappingEitherWay) {
  for (size_t to = 0; to < 24; ++to) {
    for (size_t from = 0; from < 24; ++from) {
      for (size_t length : {0, 1, 3, 4, 7, 8, 16, 17, 33, 40, 47, 64, 65, 99}) {
        auto moved = numbered();
        auto expected = numbered();
        EXPECT_EQ(test_memmove(&moved[to], &moved[from], length), &moved[to]);
        std::memmove(&expected[to], &expected[from], length);
        EXPECT_EQ(moved, expected) << "memmove " << to << " " << from << " " << length;
      }
    }
  }
}

TEST(Memory, CompareAndSearch) {
  EXPECT_EQ(test_memcmp("abc", "abd", 3), -1);
  EXPECT_EQ(test_memcmp("abd", "abc", 3), 1);
  EXPECT_EQ(test_memcmp("abc", "abd", 2), 0);
  EXPECT_EQ(test_memcmp("x", "y", 0), 0);
  EXPECT_GT(test_memcmp("\x80", "\x01", 1), 0);  // bytes compare as unsigned

  const char text[] = "a\0b\xC1" "b";
  EXPECT_EQ(test_memchr(text, 'b', 5), text + 2);
  EXPECT_EQ(test_memchr(text, '\0', 5), text + 1);
  EXPECT_EQ(test_memchr(text, 0x1C1, 5), text + 3);  // the value is taken as a byte
  EXPECT_EQ(test_memchr(text, 'b', 2), nullptr);
  EXPECT_EQ(test_memchr(text, 'z', 0), nullptr);
}

TEST(String, Lengths) {
  EXPECT_EQ(test_strlen(""), 0u);
  EXPECT_EQ(test_strlen("console"), 7u);
  EXPECT_EQ(test_strnlen("console", 3), 3u);
  EXPECT_EQ(test_strnlen("console", 7), 7u);
  EXPECT_EQ(test_strnlen("console", 100), 7u);
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(test_strnlen(unterminated, 4), 4u);  // reads nothing behind the limit
}

TEST(String, ComparisonsReturnOnlyMinusOneZeroOrOne) {
  const struct {
    const char* first;
    const char* second;
    size_t limit;
    int strcmp_result;
    int strncmp_result;
  } cases[] = {
      {"", "", 5, 0, 0},
      {"abc", "abc", 5, 0, 0},
      {"abc", "abd", 5, -1, -1},
      {"abz", "abc", 5, 1, 1},
      {"ab", "abc", 5, -1, -1},
      {"abc", "ab", 5, 1, 1},
      {"abc", "abd", 2, -1, 0},
      {"abc", "xyz", 0, -1, 0},
      {"\x80", "a", 5, 1, 1},  // characters compare as unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_strcmp(c.first, c.second), c.strcmp_result) << c.first << " " << c.second;
    EXPECT_EQ(test_strncmp(c.first, c.second, c.limit), c.strncmp_result)
        << c.first << " " << c.second << " " << c.limit;
  }
}

TEST(String, Searches) {
  const char text[] = "root=/dev/vda console=ttyAMA0 console=hvc0";
  EXPECT_EQ(test_strstr(text, "console="), text + 14);
  EXPECT_EQ(test_strstr(text, "hvc0"), text + 38);
  EXPECT_EQ(test_strstr(text, ""), text);
  EXPECT_EQ(test_strstr(text, "initrd="), nullptr);
  const char repeat[] = "aaab";
  EXPECT_EQ(test_strstr(repeat, "aab"), repeat + 1);
  EXPECT_EQ(test_strstr("ab", "abc"), nullptr);

  const char path[] = "/chosen/framebuffer@0";
  EXPECT_EQ(test_strrchr(path, '/'), path + 7);
  EXPECT_EQ(test_strrchr(path, '\0'), path + sizeof path - 1);
  EXPECT_EQ(test_strrchr(path, 'z'), nullptr);
}

}  // namespace
