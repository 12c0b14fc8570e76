// File names behind an option text (such as "dtb=") in the raw UTF-16 load options.
#pragma once

#include "uefi/types.h"

// Units of a file name, without its terminating 0x0000.
inline constexpr uint32_t option_file_name_limit = 255;

using option_file_name = CHAR16[option_file_name_limit + 1];

// Where the search goes on: it only moves forward.
struct load_options_cursor {
  const CHAR16* position;
  uint32_t remaining;  // units left from position on
};

// The cursor over all of the load options: LoadOptionsSize / 2 units (an odd last byte
// belongs to no unit), none when LoadOptions is null.
load_options_cursor load_options_start(const void* load_options, uint32_t load_options_size);

// Finds the next place where the option_size bytes of option_text occur with at least
// one unit behind them; anywhere, also inside a word or behind a 0x0000. Leading '\'
// and '/' of the name are skipped; the name ends at 0x0000, space or line feed (not
// stored), after 255 units, or at the end of the options; '/' is stored as '\'. The
// cursor moves behind everything taken. Returns false, leaving name alone, when the
// text does not occur again.
bool next_option_file_name(load_options_cursor& cursor, const CHAR16* option_text, uint32_t option_size,
                           option_file_name& name);
