#include "efi/console/console.h"

#include "efi/console/format.h"
#include "efi/firmware.h"
#include "efi/stub_settings.h"

namespace {

// A chunk is flushed at 126 units; a CR LF pair or a surrogate pair added at 125 makes
// 127, and the terminating 0 unit the 128th.
constexpr uint32_t chunk_capacity = 128;
constexpr uint32_t chunk_flush_at = 126;

// Decodes one UTF-8 sequence at text. Returns its length (2 to 4) and the code point,
// or 0 when the bytes there are no valid, shortest-form sequence of a scalar value.
uint32_t decode_utf8_sequence(const unsigned char* text, uint32_t* code_point) {
  unsigned char lead = text[0];
  uint32_t length;
  uint32_t value;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // Stops at the first byte that is no continuation byte, the terminating NUL included.
  for (uint32_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[i] & 0x3F);
  }
  static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || value < smallest[length]) return 0;
  *code_point = value;
  return length;
}

}  // namespace

EFI_STATUS console_write_wide(const CHAR16* string) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = system_table->ConOut;
  return out->OutputString(out, string);
}

void console_write_utf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  CHAR16 chunk[chunk_capacity];
  uint32_t used = 0;
  while (*p != 0) {
    if (*p == '\n') chunk[used++] = u'\r';
    uint32_t code_point;
    uint32_t length = *p >= 0x80 ? decode_utf8_sequence(p, &code_point) : 0;
    if (length == 0) {
      // ASCII, or a byte that starts no valid sequence: the character of its value.
      chunk[used++] = static_cast<CHAR16>(*p);
      ++p;
    } else if (code_point < 0x10000) {
      chunk[used++] = static_cast<CHAR16>(code_point);
      p += length;
    } else {
      chunk[used++] = static_cast<CHAR16>(0xD800 + ((code_point - 0x10000) >> 10));
      chunk[used++] = static_cast<CHAR16>(0xDC00 + (code_point & 0x3FF));
      p += length;
    }
    if (used >= chunk_flush_at || *p == 0) {
      chunk[used] = 0;
      console_write_wide(chunk);
      used = 0;
    }
  }
}

int32_t log_message(const char* format, ...) {
  int32_t threshold = stub_settings.log_level;
  int32_t level = -1;
  bool prefixed = false;
  const char* text = format;
  if (format[0] == '\x01') {
    char marker = format[1];
    if (marker >= '0' && marker <= '7') {
      level = marker - '0';
      prefixed = true;
      text = format + 2;
    } else if (marker == 'c') {
      text = format + 2;
    }
  }
  if (level >= threshold) return 0;
  if (prefixed) console_write_utf8("EFI stub: ");

  char message[256];
  va_list arguments;
  va_start(arguments, format);
  uint32_t length = format_string(message, sizeof message, text, arguments);
  va_end(arguments);
  console_write_utf8(message);
  if (length <= sizeof message - 1) return static_cast<int32_t>(length);
  console_write_utf8("[Message truncated]\n");
  return -1;
}
