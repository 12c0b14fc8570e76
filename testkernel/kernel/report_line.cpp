/*
 * Turns values into the characters of one report line, gathers them in a fixed buffer and hands
 * them to write_text. The constructors put down the key and '=', the value methods append and
 * return the line for chaining, and the destructor adds the newline and flushes. Everything passes
 * through character(), so the buffer limit is checked in one place. The helpers at the end use a
 * temporary line, which prints when their statement ends.
 */
#include "testkernel/kernel/report_line.h"

#include "testkernel/kernel/semihosting.h"

namespace tk {
namespace {
constexpr char hex_digits[] = "0123456789abcdef";
}

report_line::report_line(const char* key) { text(key).character('='); }

report_line::report_line(const char* prefix, const char* key, size_t key_length) {
  text(prefix).bytes(reinterpret_cast<const uint8_t*>(key), key_length).character('=');
}

report_line::~report_line() {
  character('\n');
  flush();
}

void report_line::flush() {
  if (used_ == 0) return;
  // The buffer is one byte longer than capacity, so the terminator fits even when used_ is 256.
  buffer_[used_] = '\0';
  write_text(buffer_);
  used_ = 0;
}

report_line& report_line::character(char c) {
  // A full buffer is printed before the next character is stored, so used_ stays within capacity
  // and the order is kept.
  if (used_ == capacity) flush();
  buffer_[used_++] = c;
  return *this;
}

report_line& report_line::text(const char* value) {
  while (*value != '\0') character(*value++);
  return *this;
}

report_line& report_line::bytes(const uint8_t* value, size_t length) {
  for (size_t i = 0; i < length; ++i) character(static_cast<char>(value[i]));
  return *this;
}

report_line& report_line::hex32(uint32_t value) {
  character('0').character('x');
  for (int shift = 28; shift >= 0; shift -= 4) character(hex_digits[(value >> shift) & 0xF]);
  return *this;
}

report_line& report_line::hex64(uint64_t value) {
  character('0').character('x');
  for (int shift = 60; shift >= 0; shift -= 4) character(hex_digits[(value >> shift) & 0xF]);
  return *this;
}

report_line& report_line::decimal(uint32_t value) {
  // Digits by repeated subtraction of powers of ten: no division routine needed.
  static constexpr uint32_t powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                        10000u,      1000u,      100u,      10u,      1u};
  bool started = false;
  for (uint32_t power : powers) {
    char digit = '0';
    while (value >= power) {
      value -= power;
      ++digit;
    }
    // Leading zeros are dropped, but the ones digit is printed in every case: 0 gives "0", and 105
    // gives '1', '0', '5'.
    if (digit != '0' || started || power == 1) {
      character(digit);
      started = true;
    }
  }
  return *this;
}

report_line& report_line::quoted(const uint8_t* value, size_t length) {
  character('"');
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = value[i];
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
      character(static_cast<char>(c));
    } else {
      character('\\').character('x').character(hex_digits[c >> 4]).character(hex_digits[c & 0xF]);
    }
  }
  return character('"');
}

void report_hex(const char* key, uint32_t value) { report_line(key).hex32(value); }
void report_text(const char* key, const char* value) { report_line(key).text(value); }
void report_decimal(const char* key, uint32_t value) { report_line(key).decimal(value); }

}  // namespace tk
