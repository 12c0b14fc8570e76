#include "efi/files/option_file_names.h"

#include <string.h>

namespace {

constexpr CHAR16 unit_nul = 0x0000;
constexpr CHAR16 unit_space = 0x0020;
constexpr CHAR16 unit_line_feed = 0x000A;
constexpr CHAR16 unit_slash = 0x002F;
constexpr CHAR16 unit_backslash = 0x005C;

bool ends_name(CHAR16 unit) { return unit == unit_nul || unit == unit_space || unit == unit_line_feed; }

}  // namespace

load_options_cursor load_options_start(const void* load_options, uint32_t load_options_size) {
  if (load_options == nullptr) return {nullptr, 0};
  return {static_cast<const CHAR16*>(load_options), load_options_size / 2};
}

bool next_option_file_name(load_options_cursor& cursor, const CHAR16* option_text, uint32_t option_size,
                           option_file_name& name) {
  const uint32_t option_units = option_size / 2;
  const CHAR16* units = cursor.position;
  const uint32_t remaining = cursor.remaining;
  // The text may not end the options: a unit must follow it (so an odd last byte of
  // option_size still lies inside the options).
  uint32_t k = 0;
  for (;; ++k) {
    if (remaining <= option_units || k >= remaining - option_units) return false;
    if (memcmp(units + k, option_text, option_size) == 0) break;
  }

  uint32_t i = k + option_units;
  while (i < remaining && (units[i] == unit_backslash || units[i] == unit_slash)) ++i;

  uint32_t length = 0;
  while (length < option_file_name_limit && i < remaining) {
    const CHAR16 unit = units[i++];
    if (ends_name(unit)) break;
    name[length++] = unit == unit_slash ? unit_backslash : unit;
  }
  name[length] = unit_nul;

  cursor.position = units + i;
  cursor.remaining = remaining - i;
  return true;
}
