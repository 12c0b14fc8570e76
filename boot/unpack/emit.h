// Passes a NUL-terminated text to put_char, one byte at a time, without the NUL.
#pragma once

#include "boot/unpack/halt.h"

inline void emit_text(const char* text) {
  for (; *text != '\0'; ++text) put_char(*text);
}
