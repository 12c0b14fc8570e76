// The message formatter over arbitrary format strings. va_arg is only defined when each
// argument has the type the formatter reads, so the harness reads the format the way the
// formatter does, cuts it into pieces of one directive each, and calls the formatter on
// every piece with exactly the arguments that directive takes: an int for each '*',
// then a 32-bit or 64-bit integer, a byte string or a UTF-16 string (or null). An
// unknown conversion ends the text, as it ends the formatter's.
//
// Input: the output buffer's size (1 byte), a string argument (1 length byte, then its
// bytes; also read as UTF-16 units), the argument values (1 count byte, then that many
// 8-byte values, used in turn), and the format. Every string and buffer has exactly its
// own size, so a read or write past one is caught. Widths and precisions are kept below
// 4096 so that a run stays short. Each piece is formatted twice, into the given buffer
// and into one that holds everything: the counts agree, and the bounded text is the
// start of the whole one, ended by a NUL inside the buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "efi/console/format.h"

namespace {

constexpr uint32_t largest_field = 4096;

enum class kind { star, u32, i64, u64, text, units };

struct argument {
  kind type;
  uint64_t value;
  const char* text;
  const char16_t* units;
};

struct input_reader {
  const uint8_t* data;
  size_t size;
  size_t position = 0;
  bool has(size_t count) const { return size - position >= count; }
  uint8_t byte() { return has(1) ? data[position++] : 0; }
};

// Calls format_into with the arguments' values in their own types.
template <int depth, typename... T>
uint32_t format_with(char* buffer, uint32_t size, const char* format, const argument* next, const argument* end,
                     T... values) {
  if constexpr (depth == 3) {
    return format_into(buffer, size, format, values...);
  } else {
    if (next == end) return format_into(buffer, size, format, values...);
    switch (next->type) {
      case kind::star:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., static_cast<int32_t>(next->value));
      case kind::u32:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., static_cast<uint32_t>(next->value));
      case kind::i64:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., static_cast<int64_t>(next->value));
      case kind::u64:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., next->value);
      case kind::text:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., next->text);
      case kind::units:
        return format_with<depth + 1>(buffer, size, format, next + 1, end, values..., next->units);
    }
    abort();
  }
}

struct value_source {
  std::vector<uint64_t> values;
  size_t next = 0;
  uint64_t take() { return values.empty() ? 0 : values[next++ % values.size()]; }
};

// A width or precision: digits, or '*' with a value from the source kept small.
// False when the digits name a field too large to format quickly.
bool read_field(const char*& p, value_source& source, std::vector<argument>& arguments) {
  if (*p == '*') {
    ++p;
    const int32_t value = static_cast<int32_t>(source.take() % (2 * largest_field + 1)) - int32_t(largest_field);
    arguments.push_back({kind::star, static_cast<uint64_t>(static_cast<int64_t>(value)), nullptr, nullptr});
    return true;
  }
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if ((value = value * 10 + uint64_t(*p - '0')) > largest_field) return false;
  return true;
}

// One directive after its '%': the arguments it takes. Sets *ends when its conversion
// is unknown. False when a field is too large.
bool read_directive(const char*& p, value_source& source, const char* text, const char16_t* units,
                    std::vector<argument>& arguments, bool* ends) {
  while (*p == '-' || *p == '0' || *p == '+' || *p == ' ' || *p == '#') ++p;
  if (!read_field(p, source, arguments)) return false;
  if (*p == '.') {
    ++p;
    if (!read_field(p, source, arguments)) return false;
  }
  bool wide = false;  // "l" alone: a UTF-16 string
  bool long_long = false;
  if (*p == 'h') {
    ++p;
    if (*p == 'h') ++p;
  } else if (*p == 'l') {
    ++p;
    wide = true;
    if (*p == 'l') {
      ++p;
      wide = false;
      long_long = true;
    }
  }
  const char conversion = *p;
  if (conversion != 0) ++p;
  const uint64_t value = source.take();
  switch (conversion) {
    case 'd':
    case 'i':
      arguments.push_back({long_long ? kind::i64 : kind::u32, value, nullptr, nullptr});
      return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      arguments.push_back({long_long ? kind::u64 : kind::u32, value, nullptr, nullptr});
      return true;
    case 'c':
    case 'p':
      arguments.push_back({kind::u32, value, nullptr, nullptr});
      return true;
    case 's':
      // Every eighth string is null.
      if (wide)
        arguments.push_back({kind::units, 0, nullptr, value % 8 == 7 ? nullptr : units});
      else
        arguments.push_back({kind::text, 0, value % 8 == 7 ? nullptr : text, nullptr});
      return true;
    default:
      *ends = true;
      return true;
  }
}

void check_piece(const char* piece, uint32_t size, const std::vector<argument>& arguments) {
  const argument* first = arguments.data();
  const argument* end = first + arguments.size();
  char* bounded = size != 0 ? static_cast<char*>(malloc(size)) : nullptr;
  const uint32_t count = format_with<0>(bounded, size, piece, first, end);
  char* whole = static_cast<char*>(malloc(size_t(count) + 1));
  if (format_with<0>(whole, count + 1, piece, first, end) != count) abort();
  if (strlen(whole) > count) abort();
  if (size != 0) {
    const size_t shown = strnlen(bounded, size);
    if (shown == size || shown > count) abort();
    if (memcmp(bounded, whole, shown) != 0) abort();
  }
  free(whole);
  free(bounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in{data, size};
  const uint32_t buffer_size = in.byte();

  const size_t text_length = in.byte();
  if (!in.has(text_length)) return 0;
  char* text = static_cast<char*>(malloc(text_length + 1));
  memcpy(text, data + in.position, text_length);
  text[text_length] = 0;
  const size_t unit_count = text_length / 2;
  auto* units = static_cast<char16_t*>(malloc((unit_count + 1) * sizeof(char16_t)));
  memcpy(units, data + in.position, unit_count * sizeof(char16_t));
  units[unit_count] = 0;
  in.position += text_length;

  value_source source;
  const size_t value_count = in.byte();
  for (size_t i = 0; i < value_count && in.has(8); ++i, in.position += 8) {
    uint64_t value;
    memcpy(&value, data + in.position, 8);
    source.values.push_back(value);
  }

  const size_t format_length = size - in.position;
  char* format = static_cast<char*>(malloc(format_length + 1));
  memcpy(format, data + in.position, format_length);
  format[format_length] = 0;

  // Pieces: literal text up to and with one directive ("%%" is literal).
  const char* p = format;
  bool ends = false;
  while (*p != 0 && !ends) {
    const char* start = p;
    std::vector<argument> arguments;
    bool fits = true;
    while (*p != 0) {
      if (*p != '%') {
        ++p;
      } else if (p[1] == '%') {
        p += 2;
      } else {
        ++p;
        fits = read_directive(p, source, text, units, arguments, &ends);
        break;
      }
    }
    if (!fits) break;
    const size_t piece_length = size_t(p - start);
    char* piece = static_cast<char*>(malloc(piece_length + 1));
    memcpy(piece, start, piece_length);
    piece[piece_length] = 0;
    check_piece(piece, buffer_size, arguments);
    free(piece);
  }

  free(format);
  free(units);
  free(text);
  return 0;
}
