#include "testkernel/kernel/crc32.h"

namespace tk {
namespace {

struct crc_table {
  uint32_t entries[256];
};

constexpr crc_table make_table() {
  crc_table table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table.entries[i] = c;
  }
  return table;
}

// Built by the compiler into read-only data, reached relative to the program counter.
constexpr crc_table table = make_table();

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace tk
