// The formatter's rules differ from vsnprintf's in a few places: a conversion character
// it does not know ends the text, '#' prints its prefix for zero too, "%ls" converts
// UTF-16 to UTF-8 with a precision in output bytes, and there is no floating point.
#include "efi/console/format.h"

#include "efi/console/decimal_digits.h"

namespace {

constexpr uint64_t no_limit = ~uint64_t(0);

// The output position and the bytes that fit: byte i is stored only when i < size.
struct output_cursor {
  char* buffer;
  uint32_t size;
  uint32_t count;

  void put(char byte) {
    if (count < size) buffer[count] = byte;
    ++count;
  }
  void put_repeated(char byte, int64_t times) {
    for (; times > 0; --times) put(byte);
  }
  // A character of several bytes is stored whole when it ends before the buffer's last
  // byte; otherwise a NUL marks where it would have started, so the text never ends
  // inside a character.
  void put_character(const char* bytes, uint32_t length) {
    if (length == 1) {
      put(bytes[0]);
      return;
    }
    if (uint64_t(count) + length < size) {
      for (uint32_t i = 0; i < length; ++i) buffer[count + i] = bytes[i];
    } else if (count < size) {
      buffer[count] = 0;
    }
    count += length;
  }
};

enum class length_modifier { none, hh, h, l, ll };

struct directive {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  int64_t width = 0;
  bool has_precision = false;
  uint32_t precision = 0;
  length_modifier length = length_modifier::none;
  char conversion = 0;
};

// One UTF-16 character: a unit, a surrogate pair, or a lone surrogate (U+FFFD).
struct utf16_character {
  uint32_t code_point;
  uint32_t bytes;  // its UTF-8 length
  uint32_t units;
};

bool is_high_surrogate(uint32_t unit) { return (unit & 0xFC00) == 0xD800; }
bool is_low_surrogate(uint32_t unit) { return (unit & 0xFC00) == 0xDC00; }

utf16_character read_utf16(const char16_t* units) {
  uint32_t unit = units[0];
  if (is_high_surrogate(unit) && is_low_surrogate(units[1]))
    return {0x10000 + ((unit - 0xD800) << 10) + (units[1] - 0xDC00u), 4, 2};
  if (is_high_surrogate(unit) || is_low_surrogate(unit)) return {0xFFFD, 3, 1};
  return {unit, unit <= 0x7F ? 1u : unit <= 0x7FF ? 2u : 3u, 1};
}

void put_utf8(output_cursor& out, const utf16_character& c) {
  char bytes[4];
  uint32_t cp = c.code_point;
  switch (c.bytes) {
    case 1:
      bytes[0] = static_cast<char>(cp);
      break;
    case 2:
      bytes[0] = static_cast<char>(0xC0 | cp >> 6);
      bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      bytes[0] = static_cast<char>(0xE0 | cp >> 12);
      bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    default:
      bytes[0] = static_cast<char>(0xF0 | cp >> 18);
      bytes[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
      break;
  }
  out.put_character(bytes, c.bytes);
}

// Bytes of UTF-8 that the characters of units give within limit bytes. A high surrogate
// is taken only with at least 4 bytes of room.
uint32_t utf16_output_length(const char16_t* units, uint64_t limit) {
  uint32_t n = 0;
  while (n < limit && *units != 0) {
    utf16_character c = read_utf16(units);
    if (is_high_surrogate(*units) && uint64_t(n) + 3 == limit) break;
    if (uint64_t(n) + c.bytes > limit) break;
    n += c.bytes;
    units += c.units;
  }
  return n;
}

void put_padding_before(output_cursor& out, const directive& d, int64_t pad) {
  if (!d.left) out.put_repeated(' ', pad);
}

void put_padding_after(output_cursor& out, const directive& d, int64_t pad) {
  if (d.left) out.put_repeated(' ', pad);
}

void format_bytes(output_cursor& out, const directive& d, const char* text) {
  uint64_t limit = d.has_precision ? d.precision : no_limit;
  uint32_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  int64_t pad = d.width - length;
  put_padding_before(out, d, pad);
  for (uint32_t i = 0; i < length; ++i) out.put(text[i]);
  put_padding_after(out, d, pad);
}

void format_utf16(output_cursor& out, const directive& d, const char16_t* units, bool use_precision) {
  uint64_t limit = use_precision && d.has_precision ? d.precision : no_limit;
  uint32_t length = utf16_output_length(units, limit);
  int64_t pad = d.width - length;
  put_padding_before(out, d, pad);
  for (uint32_t written = 0; written < length;) {
    utf16_character c = read_utf16(units);
    put_utf8(out, c);
    written += c.bytes;
    units += c.units;
  }
  put_padding_after(out, d, pad);
}

// A null string pointer prints "(null)", or nothing when the precision cuts it.
const char* null_string_text(const directive& d) { return !d.has_precision || d.precision >= 6 ? "(null)" : ""; }

uint64_t fetch_unsigned(const directive& d, va_list* arguments) {
  if (d.length == length_modifier::ll) return va_arg(*arguments, uint64_t);
  uint32_t raw = va_arg(*arguments, uint32_t);
  if (d.length == length_modifier::hh) return raw & 0xFF;
  if (d.length == length_modifier::h) return raw & 0xFFFF;
  return raw;
}

int64_t fetch_signed(const directive& d, va_list* arguments) {
  if (d.length == length_modifier::ll) return va_arg(*arguments, int64_t);
  uint32_t raw = va_arg(*arguments, uint32_t);
  if (d.length == length_modifier::hh) return static_cast<int8_t>(raw);
  if (d.length == length_modifier::h) return static_cast<int16_t>(raw);
  return static_cast<int32_t>(raw);
}

void format_integer(output_cursor& out, const directive& d, va_list* arguments) {
  char c = d.conversion;
  uint64_t magnitude;
  char sign = 0;
  if (c == 'd' || c == 'i') {
    int64_t value = fetch_signed(d, arguments);
    magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
      magnitude = 0 - magnitude;
      sign = '-';
    } else if (d.plus) {
      sign = '+';
    } else if (d.space) {
      sign = ' ';
    }
  } else if (c == 'p') {
    magnitude = va_arg(*arguments, uint32_t);
  } else {
    magnitude = fetch_unsigned(d, arguments);
  }

  // Digits are built backwards at the end of the work area; 0 has no digits.
  char work[24];
  char* const end = work + sizeof work;
  char* first = end;
  if (magnitude != 0) {
    if (c == 'o') {
      for (; magnitude != 0; magnitude >>= 3) *--first = static_cast<char>('0' + (magnitude & 7));
    } else if (c == 'x' || c == 'X' || c == 'p') {
      const char* digits = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      for (; magnitude != 0; magnitude >>= 4) *--first = digits[magnitude & 15];
    } else {
      emit_twenty_digits(end, magnitude);
      first = end - 20;
      while (*first == '0') ++first;
    }
  }
  uint32_t digit_count = static_cast<uint32_t>(end - first);

  uint64_t length = d.has_precision ? d.precision : (c == 'p' ? 8 : 1);
  if (length < digit_count) length = digit_count;
  int64_t width = d.width;
  if (sign) width -= 1;
  char prefix = 0;
  if (d.alternate) {
    if (c == 'o') {
      if (length == digit_count) ++length;
    } else if ((c == 'x' || c == 'X' || c == 'p') && length > 0) {
      prefix = c == 'X' ? 'X' : 'x';
      width -= 2;
    }
  }
  if (d.zero && !d.left && !d.has_precision && width > 0 && uint64_t(width) > length) length = uint64_t(width);

  int64_t pad = width - static_cast<int64_t>(length);
  put_padding_before(out, d, pad);
  if (sign) out.put(sign);
  if (prefix) {
    out.put('0');
    out.put(prefix);
  }
  out.put_repeated('0', static_cast<int64_t>(length - digit_count));
  for (char* digit = first; digit < end; ++digit) out.put(*digit);
  put_padding_after(out, d, pad);
}

void format_character(output_cursor& out, const directive& d, va_list* arguments) {
  uint32_t value = va_arg(*arguments, uint32_t);
  if (d.length == length_modifier::l) {
    char16_t units[2] = {static_cast<char16_t>(value), 0};
    format_utf16(out, d, units, false);
    return;
  }
  int64_t pad = d.width - 1;
  put_padding_before(out, d, pad);
  out.put(static_cast<char>(value));
  put_padding_after(out, d, pad);
}

void format_string_argument(output_cursor& out, const directive& d, va_list* arguments) {
  if (d.length == length_modifier::l) {
    const char16_t* units = va_arg(*arguments, const char16_t*);
    if (units == nullptr)
      format_bytes(out, d, null_string_text(d));
    else
      format_utf16(out, d, units, true);
    return;
  }
  const char* text = va_arg(*arguments, const char*);
  format_bytes(out, d, text == nullptr ? null_string_text(d) : text);
}

// Parses the directive after its '%'; returns false at a conversion character the
// formatter does not know.
bool parse_directive(const char** cursor, va_list* arguments, directive* d) {
  const char* p = *cursor;
  for (;; ++p) {
    if (*p == '-')
      d->left = true;
    else if (*p == '0')
      d->zero = true;
    else if (*p == '+')
      d->plus = true;
    else if (*p == ' ')
      d->space = true;
    else if (*p == '#')
      d->alternate = true;
    else
      break;
  }
  int32_t width = read_field_number(&p, arguments);
  if (width < 0) {
    d->left = true;
    d->width = -static_cast<int64_t>(width);
  } else {
    d->width = width;
  }
  if (*p == '.') {
    ++p;
    int32_t precision = read_field_number(&p, arguments);
    if (precision >= 0) {
      d->has_precision = true;
      d->precision = static_cast<uint32_t>(precision);
    }
  }
  if (*p == 'h') {
    ++p;
    d->length = length_modifier::h;
    if (*p == 'h') {
      ++p;
      d->length = length_modifier::hh;
    }
  } else if (*p == 'l') {
    ++p;
    d->length = length_modifier::l;
    if (*p == 'l') {
      ++p;
      d->length = length_modifier::ll;
    }
  }
  d->conversion = *p;
  *cursor = p + 1;
  switch (d->conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p':
    case 'c':
    case 's':
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t read_field_number(const char** cursor, va_list* arguments) {
  const char* p = *cursor;
  if (*p == '*') {
    *cursor = p + 1;
    return va_arg(*arguments, int32_t);
  }
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
  *cursor = p;
  return static_cast<int32_t>(value);
}

uint32_t format_string(char* buffer, uint32_t size, const char* format, va_list arguments) {
  output_cursor out{buffer, size, 0};
  va_list args;
  va_copy(args, arguments);
  for (const char* p = format; *p != 0;) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.put('%');
      p += 2;
      continue;
    }
    ++p;
    directive d;
    if (!parse_directive(&p, &args, &d)) break;
    switch (d.conversion) {
      case 'c':
        format_character(out, d, &args);
        break;
      case 's':
        format_string_argument(out, d, &args);
        break;
      default:
        format_integer(out, d, &args);
        break;
    }
  }
  va_end(args);
  if (size != 0) buffer[out.count < size ? out.count : size - 1] = 0;
  return out.count;
}

uint32_t format_into(char* buffer, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  uint32_t count = format_string(buffer, size, format, arguments);
  va_end(arguments);
  return count;
}
