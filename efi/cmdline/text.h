// Small text helpers of the command-line code.
#pragma once

// The first byte at or after position that is not white space (a NUL ends the skipping).
const char* skip_white_space(const char* position);
inline char* skip_white_space(char* position) {
  return const_cast<char*>(skip_white_space(static_cast<const char*>(position)));
}

// Whether text begins with all of prefix (case-sensitive).
bool starts_with(const char* text, const char* prefix);
