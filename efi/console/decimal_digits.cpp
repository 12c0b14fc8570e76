#include "efi/console/decimal_digits.h"

namespace {

// value / 10000 for the group sums below: the high word of value * 0x346DC5D7, >> 11.
inline uint32_t divide_by_10000(uint32_t value) {
  return static_cast<uint32_t>((static_cast<uint64_t>(value) * 0x346DC5D7u) >> 43);
}

// value / 10 for value below 10000.
inline uint32_t divide_by_10(uint32_t value) { return (value * 0xCCDu) >> 15; }

}  // namespace

void emit_four_digits(char* end, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    uint32_t quotient = divide_by_10(value);
    *--end = static_cast<char>('0' + (value - quotient * 10));
    value = quotient;
  }
}

uint32_t emit_four_digits_div(char* end, uint32_t value) {
  uint32_t quotient = divide_by_10000(value);
  emit_four_digits(end, value - quotient * 10000);
  return quotient;
}

// With v = l0 + l1 * 2^16 + l2 * 2^32 + l3 * 2^48 and, in base 10000,
//   2^16 = 6:5536, 2^32 = 42:9496:7296, 2^48 = 281:4749:7671:0656,
// each group of four digits is a sum of limb products plus the carry of the group
// below; the largest sum stays below 1.13e9, inside the exact range of the reciprocal.
void emit_twenty_digits(char* end, uint64_t value) {
  uint32_t l0 = static_cast<uint32_t>(value) & 0xFFFF;
  uint32_t l1 = static_cast<uint32_t>(value) >> 16;
  uint32_t l2 = static_cast<uint32_t>(value >> 32) & 0xFFFF;
  uint32_t l3 = static_cast<uint32_t>(value >> 48);
  uint32_t group = l0 + 5536 * l1 + 7296 * l2 + 656 * l3;
  group = emit_four_digits_div(end, group);
  group += 6 * l1 + 9496 * l2 + 7671 * l3;
  group = emit_four_digits_div(end - 4, group);
  group += 42 * l2 + 4749 * l3;
  group = emit_four_digits_div(end - 8, group);
  group += 281 * l3;
  group = emit_four_digits_div(end - 12, group);
  emit_four_digits(end - 16, group);
}
