#include "efi/cmdline/text.h"

#include <string.h>

#include "efi/cmdline/char_class.h"

const char* skip_white_space(const char* position) {
  while (is_white_space(*position)) ++position;
  return position;
}

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
