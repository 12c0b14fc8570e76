// The payload's XZ stream: how the tool makes it with the xz tool, the dictionary and
// heap it sizes for it, and what it reads back from a stream (with liblzma).
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

#include "tools/mkbootimage/result.h"

// Filter IDs of the stream's chain.
inline constexpr uint64_t xz_filter_arm = 0x07;
inline constexpr uint64_t xz_filter_lzma2 = 0x21;
inline constexpr uint32_t xz_check_crc32 = 1;

// The smallest LZMA2 dictionary (2^n or 2^n + 2^(n-1) bytes) at or above the kernel's
// length, at least 4 KiB and at most 64 MiB: a larger one gains nothing and costs the
// decoder that much memory.
uint32_t choose_dictionary(uint64_t kernel_size);

// The decompressor heap for a stream with this dictionary: liblzma keeps a dictionary
// of its own, plus about 35 KB of decoder state.
uint32_t heap_size_for(uint32_t dictionary);

// Compresses the kernel file with the xz tool: XZ format, CRC32 check, BCJ for ARM,
// then LZMA2 at preset 9 with the given dictionary, one block. The stream goes through
// scratch_path, which is removed again.
result<std::vector<uint8_t>> compress_kernel(const std::string& xz_program, const std::string& kernel_path,
                                             uint32_t dictionary, const std::string& scratch_path);

struct stream_properties {
  uint64_t stream_size = 0;        // from the header to the end of the footer
  uint64_t uncompressed_size = 0;  // from the index
  uint32_t check = 0;              // check type of the stream flags
  uint64_t block_count = 0;
  std::vector<uint64_t> filters;   // filter IDs of the first block, in order
  uint32_t dictionary = 0;         // LZMA2 dictionary of the first block (0: no LZMA2)
};

// Reads the stream that ends at the end of the bytes: footer, index, header, first
// block header. The stream's start is found from its index.
result<stream_properties> read_stream_ending_at(std::span<const uint8_t> bytes);

// Decodes the whole stream (checking its CRC32) and compares the output length.
result<done> verify_stream_decodes(std::span<const uint8_t> stream, uint64_t expected_size);
