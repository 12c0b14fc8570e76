// CRC-32 (reflected, polynomial 0xEDB88320; the value zlib and the xz tool compute).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tk {

// Continues a CRC over more bytes: start with crc = 0.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace tk
