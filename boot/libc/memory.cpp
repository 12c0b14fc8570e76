// memcpy, memmove, memset, memcmp, memchr. The image runs with the MMU off, where
// unaligned word accesses fault, so every access has its own alignment. A forward
// copy of eight bytes or more goes bytewise up to a word boundary of the destination,
// then in words (blocks of eight words where the source is aligned too); a source at
// another alignment is read in aligned words as well, and each destination word is
// merged from two of them with shifts (little-endian byte order). No word is read
// that does not lie wholly inside the source range. Shorter copies take four, two and
// one bytes as the length's bits say.
#include <stddef.h>
#include <stdint.h>

#include "boot/libc/libc_name.h"

namespace {

using word = uint32_t __attribute__((may_alias));
constexpr uintptr_t word_mask = sizeof(word) - 1;
// Below this length a copy goes bytewise: aligning and merging would cost more.
constexpr size_t shortest_word_copy = 8;

// Eight words, which the compiler copies with one load-multiple and one store-multiple.
struct word_block {
  word words[8];
} __attribute__((may_alias));

uintptr_t bits(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

bool share_alignment(const void* first, const void* second) {
  return ((bits(first) ^ bits(second)) & word_mask) == 0;
}

void copy_bytes(unsigned char* to, const unsigned char* from, size_t length) {
  for (; length != 0; --length) *to++ = *from++;
}

// Copies length bytes (a multiple of four) between word-aligned addresses: blocks of
// eight words, then single words.
void copy_aligned_words(word* to, const word* from, size_t length) {
  for (size_t blocks = length / sizeof(word_block); blocks != 0; --blocks) {
    *reinterpret_cast<word_block*>(to) = *reinterpret_cast<const word_block*>(from);
    to += 8;
    from += 8;
  }
  for (size_t words = (length % sizeof(word_block)) / sizeof(word); words != 0; --words) {
    *to++ = *from++;
  }
}

// Copies to a word-aligned destination from a source that is not word-aligned: each
// destination word takes the upper bytes of one aligned source word and the lower
// bytes of the next. The first, partial source word is gathered from bytes, so that no
// read starts before the source, and only aligned words that lie wholly inside the
// source's length bytes are read. Returns the bytes copied; the rest (fewer than eight)
// is left to the caller.
size_t copy_merged_words(word* to, const unsigned char* from, size_t length) {
  const uintptr_t offset = bits(from) & word_mask;
  const unsigned right = 8 * offset;
  const unsigned left = 32 - right;
  word carry = 0;
  for (uintptr_t i = offset; i < sizeof(word); ++i) carry |= word{*from++} << (8 * i);
  const word* source = reinterpret_cast<const word*>(from);
  // Whole aligned words behind the partial one; each gives one destination word.
  const size_t words = (length - (sizeof(word) - offset)) / sizeof(word);
  for (size_t quads = words / 4; quads != 0; --quads) {
    const word a = source[0], b = source[1], c = source[2], d = source[3];
    source += 4;
    to[0] = (carry >> right) | (a << left);
    to[1] = (a >> right) | (b << left);
    to[2] = (b >> right) | (c << left);
    to[3] = (c >> right) | (d << left);
    to += 4;
    carry = d;
  }
  for (size_t rest = words % 4; rest != 0; --rest) {
    const word a = *source++;
    *to++ = (carry >> right) | (a << left);
    carry = a;
  }
  return words * sizeof(word);
}

// A copy of shortest_word_copy bytes or more: bytes up to a word boundary of the
// destination, whole words, then the bytes left over.
__attribute__((noinline)) void copy_long(unsigned char* to, const unsigned char* from, size_t length) {
  for (; (bits(to) & word_mask) != 0; --length) *to++ = *from++;
  size_t done;
  if ((bits(from) & word_mask) == 0) {
    done = length & ~word_mask;
    copy_aligned_words(reinterpret_cast<word*>(to), reinterpret_cast<const word*>(from), done);
  } else {
    done = copy_merged_words(reinterpret_cast<word*>(to), from, length);
  }
  copy_bytes(to + done, from + done, length - done);
}

// A copy of fewer than shortest_word_copy bytes, without a loop: four, two and one
// bytes as the length's bits say.
void copy_short(unsigned char* to, const unsigned char* from, size_t length) {
  if ((length & 4) != 0) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
    to += 4;
    from += 4;
  }
  if ((length & 2) != 0) {
    to[0] = from[0];
    to[1] = from[1];
    to += 2;
    from += 2;
  }
  if ((length & 1) != 0) to[0] = from[0];
}

void copy_forward(unsigned char* to, const unsigned char* from, size_t length) {
  static_assert(shortest_word_copy == 8, "copy_short copies up to seven bytes");
  if (length < shortest_word_copy) {
    copy_short(to, from, length);
  } else {
    copy_long(to, from, length);
  }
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
