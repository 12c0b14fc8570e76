#include <gtest/gtest.h>

#include <string>

#include "efi/cmdline/number.h"

namespace {

struct number_case {
  const char* text;
  uint32_t base;
  uint64_t value;
  size_t end;  // offset of the first byte not consumed
};

constexpr number_case number_cases[] = {
    // Base 0 picks the base from the text.
    {"0x1F", 0, 31, 4},
    {"0X1f", 0, 31, 4},
    {"017", 0, 15, 3},
    {"08", 0, 0, 1},       // octal: 8 is no digit
    {"0x", 0, 0, 1},       // no hexadecimal digit behind: octal 0, stop at the x
    {"0xg", 0, 0, 1},
    {"0", 0, 0, 1},
    {"12abc", 0, 12, 2},   // a is a hexadecimal digit, but not below 10
    {"", 0, 0, 0},
    // Base 16 skips the prefix whatever follows.
    {"0xZ", 16, 0, 2},
    {"ff", 16, 255, 2},
    {"0XFFFFFFFFFFFFFFFF", 16, UINT64_MAX, 18},
    // Base 10: no white space, no sign.
    {"", 10, 0, 0},
    {"-5", 10, 0, 0},
    {"+5", 10, 0, 0},
    {" 5", 10, 0, 0},
    {"1920x1080", 10, 1920, 4},
    {"0x10", 10, 0, 1},
    {"18446744073709551615", 10, UINT64_MAX, 20},
    {"18446744073709551616", 10, 0, 20},  // 2^64 wraps
    // Letters from g on are never digits, whatever the base.
    {"fgz", 36, 15, 1},
};

TEST(ParseUnsignedInteger, ValueAndEnd) {
  for (const number_case& c : number_cases) {
    const std::string text = c.text;
    const char* end = nullptr;
    EXPECT_EQ(parse_unsigned_integer(text.c_str(), &end, c.base), c.value) << '"' << c.text << "\" base " << c.base;
    EXPECT_EQ(end, text.c_str() + c.end) << '"' << c.text << "\" base " << c.base;
  }
}

TEST(ParseUnsignedInteger, EndPointerIsOptional) {
  EXPECT_EQ(parse_unsigned_integer("0x10", nullptr, 0), 16u);
}

}  // namespace
