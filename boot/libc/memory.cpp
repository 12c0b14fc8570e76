// memcpy, memmove, memset, memcmp, memchr. Copies and fills go a word at a time where
// both sides share their alignment, and a byte at a time otherwise: the image runs
// with the MMU off, where unaligned word accesses fault.
#include <stddef.h>
#include <stdint.h>

#include "boot/libc/libc_name.h"

namespace {

using word = uint32_t __attribute__((may_alias));
constexpr uintptr_t word_mask = sizeof(word) - 1;

uintptr_t bits(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

bool share_alignment(const void* first, const void* second) {
  return ((bits(first) ^ bits(second)) & word_mask) == 0;
}

void copy_forward(unsigned char* to, const unsigned char* from, size_t length) {
  if (share_alignment(to, from)) {
    for (; length != 0 && (bits(to) & word_mask) != 0; --length) *to++ = *from++;
    for (; length >= 4 * sizeof(word); length -= 4 * sizeof(word)) {
      word* to_words = reinterpret_cast<word*>(to);
      const word* from_words = reinterpret_cast<const word*>(from);
      to_words[0] = from_words[0];
      to_words[1] = from_words[1];
      to_words[2] = from_words[2];
      to_words[3] = from_words[3];
      to += 4 * sizeof(word);
      from += 4 * sizeof(word);
    }
    for (; length >= sizeof(word); length -= sizeof(word)) {
      *reinterpret_cast<word*>(to) = *reinterpret_cast<const word*>(from);
      to += sizeof(word);
      from += sizeof(word);
    }
  }
  for (; length != 0; --length) *to++ = *from++;
}

// Copies from the last byte down to the first; to and from point behind the ranges.
void copy_backward(unsigned char* to, const unsigned char* from, size_t length) {
  if (share_alignment(to, from)) {
    for (; length != 0 && (bits(to) & word_mask) != 0; --length) *--to = *--from;
    for (; length >= sizeof(word); length -= sizeof(word)) {
      to -= sizeof(word);
      from -= sizeof(word);
      *reinterpret_cast<word*>(to) = *reinterpret_cast<const word*>(from);
    }
  }
  for (; length != 0; --length) *--to = *--from;
}

}  // namespace

extern "C" void* LIBC_NAME(memcpy)(void* destination, const void* source, size_t length) {
  copy_forward(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source),
               length);
  return destination;
}

extern "C" void* LIBC_NAME(memmove)(void* destination, const void* source, size_t length) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // A forward copy is safe unless the destination starts inside the source.
  if (bits(to) - bits(from) >= length) {
    copy_forward(to, from, length);
  } else {
    copy_backward(to + length, from + length, length);
  }
  return destination;
}

extern "C" void* LIBC_NAME(memset)(void* destination, int value, size_t length) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto byte = static_cast<unsigned char>(value);
  for (; length != 0 && (bits(to) & word_mask) != 0; --length) *to++ = byte;
  const word pattern = byte * 0x01010101u;
  for (; length >= sizeof(word); length -= sizeof(word)) {
    *reinterpret_cast<word*>(to) = pattern;
    to += sizeof(word);
  }
  for (; length != 0; --length) *to++ = byte;
  return destination;
}

extern "C" int LIBC_NAME(memcmp)(const void* first, const void* second, size_t length) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

extern "C" void* LIBC_NAME(memchr)(const void* memory, int value, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(memory);
  const auto byte = static_cast<unsigned char>(value);
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == byte) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}
