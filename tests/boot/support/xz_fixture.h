// Payload fixtures: kernel-like bytes, compressed by the xz tool the way the image tool
// does it (XZ format, CRC32 check, BCJ for ARM, then LZMA2).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// Deterministic, compressible bytes that look like A32 code and data.
bytes kernel_like_bytes(size_t length);

// data as one XZ stream with the given LZMA2 dictionary size (an xz size, e.g. "256KiB").
bytes xz_stream(const bytes& data, const std::string& dictionary);

// The stream followed by length as a little-endian u32, as the image carries it.
bytes with_size_word(bytes stream, uint32_t length);
