// Two passes: this file counts the UTF-8 bytes of the text and picks the cut point, then
// the formatter converts exactly that many bytes ("%.*ls" with a byte precision). The
// count follows the formatter's sizes unit for unit (a lone surrogate becomes the 3-byte
// U+FFFD), so the conversion never reads a unit that the count did not look at: it stops
// at the counted bytes, before any 0x0000, line feed or the end of the load options.
#include "efi/cmdline/load_options.h"

#include "efi/cmdline/char_class.h"
#include "efi/console/console.h"
#include "efi/console/format.h"
#include "efi/firmware.h"

namespace {

constexpr int32_t line_limit = 1024;

bool is_high_surrogate(CHAR16 unit) { return (unit & 0xFC00) == 0xD800; }
bool is_low_surrogate(CHAR16 unit) { return (unit & 0xFC00) == 0xDC00; }

struct measured_line {
  int32_t count;  // UTF-8 bytes of the characters accepted
  int32_t cut;    // count at the start of the last unquoted ASCII white space
  bool too_long;  // count reached line_limit
};

measured_line measure_load_options(const CHAR16* units, UINTN unit_count) {
  measured_line line = {0, 0, false};
  bool in_quotes = false;
  UINTN index = 0;
  while (index < unit_count) {
    const CHAR16 unit = units[index++];
    if (unit == 0x0000 || unit == u'\n') break;
    if (unit <= 0x7F) {
      if (unit == u'"') {
        in_quotes = !in_quotes;
      } else if (!in_quotes && (char_class_table[unit] & class_space) != 0) {
        line.cut = line.count;
      }
      line.count += 1;
    } else if (unit <= 0x7FF) {
      line.count += 2;
    } else if (is_high_surrogate(unit)) {
      if (index == unit_count) break;  // half a character at the very end: left out
      if (is_low_surrogate(units[index])) {
        ++index;
        line.count += 4;
      } else {
        line.count += 3;
      }
    } else {
      line.count += 3;
    }
    if (line.count >= line_limit) {
      line.too_long = true;
      break;
    }
  }
  return line;
}

}  // namespace

char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, int32_t* line_size) {
  const CHAR16* options = static_cast<const CHAR16*>(loaded_image->LoadOptions);
  // An odd last byte is not part of any unit.
  const UINTN unit_count = options != nullptr ? loaded_image->LoadOptionsSize / 2 : 0;

  const measured_line line = measure_load_options(options, unit_count);
  int32_t count = line.count;
  if (line.too_long) {
    log_message(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n", line.cut);
    count = line.cut;
  }

  void* buffer = nullptr;
  if (EFI_ERROR(boot_services()->AllocatePool(EfiLoaderData, static_cast<UINTN>(count) + 1, &buffer))) return nullptr;
  char* text = static_cast<char*>(buffer);
  format_into(text, static_cast<uint32_t>(count) + 1, "%.*ls", count, options);
  *line_size = count + 1;
  return text;
}
