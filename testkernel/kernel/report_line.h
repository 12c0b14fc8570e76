// Builds the report's key=value lines and prints them through semihosting. A line that
// outgrows the buffer is printed in pieces, which the reader sees as one line.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tk {

class report_line {
 public:
  explicit report_line(const char* key);
  report_line(const char* prefix, const char* key, size_t key_length);
  report_line(const report_line&) = delete;
  report_line& operator=(const report_line&) = delete;
  ~report_line();  // adds the line end and prints

  report_line& text(const char* value);
  report_line& bytes(const uint8_t* value, size_t length);  // raw bytes, as they are
  report_line& character(char c);
  report_line& hex32(uint32_t value);                       // 0x%08x
  report_line& hex64(uint64_t value);                       // 0x%016x
  report_line& decimal(uint32_t value);
  // A quoted text with '"', '\\' and bytes outside 0x20-0x7E written as \xHH.
  report_line& quoted(const uint8_t* value, size_t length);

 private:
  void flush();
  static constexpr size_t capacity = 256;
  char buffer_[capacity + 1];
  size_t used_ = 0;
};

// One line "key=value" with a 32-bit hex value, a text or a decimal.
void report_hex(const char* key, uint32_t value);
void report_text(const char* key, const char* value);
void report_decimal(const char* key, uint32_t value);

}  // namespace tk
