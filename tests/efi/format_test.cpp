#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "efi/console/decimal_digits.h"
#include "efi/console/format.h"

namespace {

using run_format = std::function<uint32_t(char*, uint32_t)>;

struct format_case {
  const char* format;  // for the failure message only
  std::string expected;
  run_format run;
};

#define FORMAT(expected, format, ...) \
  format_case { format, std::string(expected, sizeof(expected) - 1), [](char* b, uint32_t n) { return format_into(b, n, format __VA_OPT__(, ) __VA_ARGS__); } }

const char16_t euro_x[] = {0x20AC, 0x0078, 0};
const char16_t a_high_b[] = {0x0061, 0xD800, 0x0062, 0};
const char16_t a_low_b[] = {0x0061, 0xDC00, 0x0062, 0};
const char16_t a_pair[] = {0x0061, 0xD83D, 0xDE00, 0};
const char16_t a_e_euro[] = {0x0061, 0x00E9, 0x20AC, 0};
const char16_t e_acute[] = {0x00E9, 0};
const char* const null_text = nullptr;
const char16_t* const null_units = nullptr;

const std::vector<format_case>& format_cases() {
  static const std::vector<format_case> cases = {
      // Plain text, '%%' and conversions that end the text.
      FORMAT("a%b", "a%%b"),
      FORMAT("ab", "ab%qcd"),
      FORMAT("a", "a%-%b"),
      FORMAT("a", "a%5%b"),
      FORMAT("abc", "abc%"),
      FORMAT("x", "x%Ly"),
      FORMAT("x", "x%zuy"),
      FORMAT("x", "x%ny"),
      FORMAT("x", "x%hly", 1),
      FORMAT("\xC3\xA9\x01z", "\xC3\xA9\x01z"),
      // Pointers: one 32-bit argument, 8 digits by default.
      FORMAT("00001234", "%p", 0x1234),
      FORMAT("0x00001234", "%#p", 0x1234),
      FORMAT("000000001234", "%012p", 0x1234),
      FORMAT("0012", "%.4p", 0x12),
      FORMAT("", "%.0p", 0),
      FORMAT("00001234 5", "%llp %d", 0x1234, 5),
      // Byte strings.
      FORMAT("(null)", "%s", null_text),
      FORMAT("", "%.5s", null_text),
      FORMAT("(null)", "%.6s", null_text),
      FORMAT("        ", "%8.3s", null_text),
      FORMAT("(null)", "%ls", null_units),
      FORMAT("   ab", "%5s", "ab"),
      FORMAT("ab   ", "%-5s", "ab"),
      FORMAT("   ab", "%05s", "ab"),
      FORMAT("abc", "%.3s", "abcdef"),
      FORMAT("Using DTB", "%s DTB", "Using"),
      // Characters.
      FORMAT("A", "%c", 0x141),
      FORMAT("\0", "%c", 0),
      FORMAT("    x", "%5c", 'x'),
      FORMAT("x    |", "%-5c|", 'x'),
      FORMAT("\xE2\x98\xBA", "%lc", 0x263A),
      FORMAT("\xEF\xBF\xBD", "%lc", 0xD800),
      FORMAT("\xEF\xBF\xBD", "%lc", 0xDC00),
      FORMAT("", "%lc", 0),
      FORMAT("\xC3\xA9", "%.1lc", 0xE9),
      FORMAT("x", "%hc", 'x'),
      // UTF-16 strings: lone surrogates, pairs, precision in output bytes.
      FORMAT("a\xEF\xBF\xBD" "b", "%ls", a_high_b),
      FORMAT("a\xEF\xBF\xBD" "b", "%ls", a_low_b),
      FORMAT("a\xF0\x9F\x98\x80", "%ls", a_pair),
      FORMAT("a\xC3\xA9", "%.3ls", a_e_euro),
      FORMAT("a\xC3\xA9", "%.5ls", a_e_euro),
      FORMAT("a\xC3\xA9\xE2\x82\xAC", "%.6ls", a_e_euro),
      FORMAT("a", "%.4ls", a_pair),
      FORMAT("a\xF0\x9F\x98\x80", "%.5ls", a_pair),
      FORMAT("a", "%.4ls", a_high_b),
      FORMAT("a\xEF\xBF\xBD" "b", "%.5ls", a_high_b),
      FORMAT("    \xC3\xA9", "%6ls", e_acute),
      FORMAT("\xC3\xA9    |", "%-6ls|", e_acute),
      FORMAT("\xE2\x82\xACx", "%hs", reinterpret_cast<const char*>(u8"\u20ACx")),
      // Signs.
      FORMAT("+5", "%+d", 5),
      FORMAT(" 5", "% d", 5),
      FORMAT("+5", "%+ d", 5),
      FORMAT("    5", "% 5d", 5),
      FORMAT("7", "%+u", 7),
      FORMAT("7", "%#d", 7),
      FORMAT("-7", "%i", -7),
      // Zero padding, precision, width.
      FORMAT("-0042", "%05d", -42),
      FORMAT("-42  ", "%-05d", -42),
      FORMAT("-00042", "%.5d", -42),
      FORMAT("  -00042", "%8.5d", -42),
      FORMAT("", "%.0d", 0),
      FORMAT("", "%.d", 0),
      FORMAT("     ", "%5.0d", 0),
      FORMAT("+", "%+.0d", 0),
      FORMAT("0", "%d", 0),
      FORMAT("  7", "%3u", 7),
      FORMAT("1234", "%3u", 1234),
      // Octal and hexadecimal with '#'.
      FORMAT("010", "%#o", 8),
      FORMAT("0", "%#o", 0),
      FORMAT("00010", "%#.5o", 8),
      FORMAT("0", "%#.0o", 0),
      FORMAT("0x0", "%#x", 0),
      FORMAT("", "%#.0x", 0),
      FORMAT("0x000ff", "%#07x", 255),
      FORMAT("    0xff", "%#8x", 255),
      FORMAT("0XFF", "%#X", 255),
      FORMAT("     0ff", "%08.3x", 255),
      FORMAT("40008000", "%lx", 0x40008000u),
      FORMAT("ffffffff", "%x", -1),
      FORMAT("DEADBEEF", "%X", 0xDEADBEEFu),
      // Length modifiers.
      FORMAT("44", "%hhu", 300),
      FORMAT("-56", "%hhd", 200),
      FORMAT("-1", "%hd", 0xFFFF),
      FORMAT("65535", "%hu", -1),
      FORMAT("", "%.0hhu", 0),
      FORMAT("", "%.0hhu", 256),
      FORMAT("24", "%.0hhu", 24),
      FORMAT("4294967295", "%lu", -1),
      FORMAT("-2147483648", "%d", INT32_MIN),
      // Widths and precisions from arguments.
      FORMAT("42   ", "%*d", -5, 42),
      FORMAT("42   ", "%0*d", -5, 42),
      FORMAT("42", "%.*d", -1, 42),
      FORMAT("00042", "%05.*d", -1, 42),
      FORMAT("  042", "%05.*d", 3, 42),
      FORMAT("[  ab]", "[%*s]", 4, "ab"),
      // 64-bit arguments.
      FORMAT("1 -2", "%d %lld", 1, int64_t(-2)),
      FORMAT("18446744073709551615", "%llu", UINT64_MAX),
      FORMAT("-9223372036854775808", "%lld", INT64_MIN),
      FORMAT("01000000000000000000000", "%#llo", uint64_t(1) << 63),
      FORMAT("0000000000000000000000005", "%.25llu", uint64_t(5)),
      FORMAT("123456789abcdef0", "%llx", 0x123456789ABCDEF0ull),
      FORMAT("10000000000000000000", "%llu", 10000000000000000000ull),
  };
  return cases;
}

TEST(format, gives_the_expected_text_and_length) {
  for (const format_case& c : format_cases()) {
    SCOPED_TRACE(c.format);
    char buffer[128];
    memset(buffer, 0x55, sizeof buffer);
    uint32_t length = c.run(buffer, sizeof buffer);
    ASSERT_EQ(length, c.expected.size());
    EXPECT_EQ(std::string(buffer, length), c.expected);
    EXPECT_EQ(buffer[length], 0);
  }
}

// Any buffer size: the text is the output cut to size - 1 bytes (never ending inside a
// UTF-8 character), a NUL follows, nothing is written at or past size, and the result
// is the full length.
TEST(format, honours_every_buffer_size) {
  for (const format_case& c : format_cases()) {
    SCOPED_TRACE(c.format);
    for (uint32_t size = 0; size <= c.expected.size() + 1; ++size) {
      SCOPED_TRACE(size);
      char buffer[130];
      memset(buffer, 0x55, sizeof buffer);
      ASSERT_EQ(c.run(buffer, size), c.expected.size());
      for (uint32_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << "written past the buffer at " << i;
      if (size == 0) continue;
      // Where the text stops: the first NUL of the buffer that the output does not hold.
      size_t kept = 0;
      while (kept < size - 1 && kept < c.expected.size() && buffer[kept] == c.expected[kept] &&
             !(buffer[kept] == 0 && c.expected[kept] != 0))
        ++kept;
      EXPECT_EQ(buffer[kept], 0);
      EXPECT_EQ(std::string(buffer, kept), c.expected.substr(0, kept));
      // Only a UTF-16 conversion's character that did not fit may shorten the text below
      // size - 1, and such text never ends inside a character.
      bool converted = strstr(c.format, "ls") || strstr(c.format, "lc");
      size_t full = std::min<size_t>(size - 1, c.expected.size());
      if (!converted) {
        EXPECT_EQ(kept, full);
      }
      if (converted && kept < c.expected.size()) {
        EXPECT_NE(static_cast<unsigned char>(c.expected[kept]) & 0xC0, 0x80) << "cut inside a character";
      }
      for (size_t i = kept; i < full; ++i)
        EXPECT_GE(static_cast<unsigned char>(c.expected[i]), 0x80) << "text cut early at " << kept;
    }
  }
}

TEST(format, multi_byte_character_fits_whole_or_not_at_all) {
  struct {
    uint32_t size;
    const char* stored;  // with its NUL
    size_t stored_length;
  } cases[] = {
      {5, "ab\0", 3},
      {6, "ab\xE2\x82\xAC\0", 6},
      {7, "ab\xE2\x82\xACx\0", 7},
  };
  for (const auto& c : cases) {
    char buffer[8];
    memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(format_into(buffer, c.size, "ab%ls", euro_x), 6u);
    EXPECT_EQ(std::string(buffer, c.stored_length), std::string(c.stored, c.stored_length)) << "size " << c.size;
  }
}

TEST(format, small_buffers) {
  char buffer[8];
  memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(format_into(buffer, 0, "abcdef"), 6u);
  EXPECT_EQ(buffer[0], 0x55);
  EXPECT_EQ(format_into(buffer, 1, "abcdef"), 6u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x55);
  EXPECT_EQ(format_into(buffer, 4, "abcdef"), 6u);
  EXPECT_STREQ(buffer, "abc");
}

TEST(format, decimal_digits_match_division_for_64_bit_values) {
  std::vector<uint64_t> values;
  for (uint64_t p = 1, q = 0; q < 20; ++q, p *= 10) {
    values.push_back(p);
    values.push_back(p - 1);
    values.push_back(p + 1);
  }
  for (int bit = 0; bit < 64; ++bit) {
    values.push_back(uint64_t(1) << bit);
    values.push_back((uint64_t(1) << bit) - 1);
  }
  values.push_back(UINT64_MAX);
  std::mt19937_64 random(42);
  for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 64));
  for (uint64_t v : values) {
    char expected[32];
    snprintf(expected, sizeof expected, "%" PRIu64, v);
    char buffer[32];
    format_into(buffer, sizeof buffer, "%llu", v);
    ASSERT_STREQ(buffer, expected);
  }
}

TEST(format, four_digit_groups_are_exact_over_their_whole_range) {
  char digits[5] = {};
  for (uint32_t v = 0; v < 10000; ++v) {
    emit_four_digits(digits + 4, v);
    char expected[5];
    snprintf(expected, sizeof expected, "%04u", v);
    ASSERT_STREQ(digits, expected);
  }
  // The largest group sum of a 64-bit value, and the edges of the reciprocal's range.
  std::vector<uint32_t> sums = {0, 9999, 10000, 99999999, 1125520955u, 1128862040u};
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) sums.push_back(random() % 1128862041u);
  for (uint32_t v : sums) {
    ASSERT_EQ(emit_four_digits_div(digits + 4, v), v / 10000) << v;
    char expected[5];
    snprintf(expected, sizeof expected, "%04u", v % 10000);
    ASSERT_STREQ(digits, expected);
  }
}

int32_t read_field(const char** cursor, ...) {
  va_list arguments;
  va_start(arguments, cursor);
  int32_t value = read_field_number(cursor, &arguments);
  va_end(arguments);
  return value;
}

TEST(format, read_field_number) {
  const char* digits = "123x";
  EXPECT_EQ(read_field(&digits, 0), 123);
  EXPECT_STREQ(digits, "x");
  const char* star = "*d";
  EXPECT_EQ(read_field(&star, -7), -7);
  EXPECT_STREQ(star, "d");
  const char* other = "d";
  EXPECT_EQ(read_field(&other, 5), 0);
  EXPECT_STREQ(other, "d");
}

}  // namespace
