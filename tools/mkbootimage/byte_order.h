// Little-endian reads and writes of the image's fields at byte offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>

// No bounds check: the caller must ensure that offset + 2 bytes exist. Bytes 34 12 (hex) give
// 0x1234.
inline uint16_t read_u16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Each byte is widened to unsigned before shifting; as an int, a top byte of 0x80 or more would
// reach the sign bit.
inline uint32_t read_u32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

inline void write_u16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void write_u32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Multiples stay as they are; 5000 aligned to 4096 gives 9095 / 4096 = 2, so 8192. The alignment
// must not be zero.
inline uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
