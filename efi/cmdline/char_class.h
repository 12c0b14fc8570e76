// Character classes of the byte values 0x00-0xFF, read as ISO 8859-1. The command-line
// code looks up UTF-8 text byte by byte in this table.
#pragma once

#include <stdint.h>

enum char_class_bits : uint8_t {
  class_upper = 0x01,
  class_lower = 0x02,
  class_digit = 0x04,
  class_control = 0x08,
  class_punct = 0x10,       // printable, and neither letter, digit nor space
  class_space = 0x20,       // 0x09-0x0D, 0x20, 0xA0
  class_hex_letter = 0x40,  // A-F, a-f (the digits 0-9 carry class_digit only)
  class_hard_space = 0x80,  // 0x20 and 0xA0
};

extern const uint8_t char_class_table[256];

inline uint8_t char_class_of(char byte) { return char_class_table[static_cast<uint8_t>(byte)]; }
inline bool is_white_space(char byte) { return (char_class_of(byte) & class_space) != 0; }
inline bool is_decimal_digit(char byte) { return (char_class_of(byte) & class_digit) != 0; }
inline bool is_hex_digit(char byte) { return (char_class_of(byte) & (class_digit | class_hex_letter)) != 0; }
