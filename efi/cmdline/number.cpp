#include "efi/cmdline/number.h"

#include "efi/cmdline/char_class.h"

namespace {

bool is_hex_prefix(const char* text) { return text[0] == '0' && (text[1] | 0x20) == 'x'; }

uint32_t digit_value(char byte) {
  if (is_decimal_digit(byte)) return static_cast<uint32_t>(byte - '0');
  return static_cast<uint32_t>((byte | 0x20) - 'a' + 10);
}

}  // namespace

uint64_t parse_unsigned_integer(const char* text, const char** end_out, uint32_t base) {
  if (base == 0) {
    if (text[0] != '0') {
      base = 10;
    } else if (is_hex_prefix(text) && is_hex_digit(text[2])) {
      base = 16;
      text += 2;
    } else {
      base = 8;
    }
  } else if (base == 16 && is_hex_prefix(text)) {
    text += 2;
  }

  uint64_t value = 0;
  while (is_hex_digit(*text)) {
    uint32_t digit = digit_value(*text);
    if (digit >= base) break;
    value = value * base + digit;
    ++text;
  }
  if (end_out != nullptr) *end_out = text;
  return value;
}
