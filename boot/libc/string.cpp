// strlen, strnlen, strcmp, strncmp, strstr, strrchr. Comparisons treat characters as
// unsigned and return only -1, 0 or 1.
#include <stddef.h>

#include "boot/libc/libc_name.h"

namespace {

int order(char first, char second) {
  const auto a = static_cast<unsigned char>(first);
  const auto b = static_cast<unsigned char>(second);
  return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace

extern "C" size_t LIBC_NAME(strlen)(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

extern "C" size_t LIBC_NAME(strnlen)(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

extern "C" int LIBC_NAME(strcmp)(const char* first, const char* second) {
  for (;; ++first, ++second) {
    if (*first != *second || *first == '\0') return order(*first, *second);
  }
}

extern "C" int LIBC_NAME(strncmp)(const char* first, const char* second, size_t limit) {
  for (; limit != 0; --limit, ++first, ++second) {
    if (*first != *second || *first == '\0') return order(*first, *second);
  }
  return 0;
}

extern "C" char* LIBC_NAME(strstr)(const char* text, const char* pattern) {
  for (;; ++text) {
    size_t i = 0;
    while (pattern[i] != '\0' && text[i] == pattern[i]) ++i;
    if (pattern[i] == '\0') return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

extern "C" char* LIBC_NAME(strrchr)(const char* text, int character) {
  const char wanted = static_cast<char>(character);
  const char* last = nullptr;
  for (;; ++text) {
    if (*text == wanted) last = text;
    if (*text == '\0') return const_cast<char*>(last);
  }
}
