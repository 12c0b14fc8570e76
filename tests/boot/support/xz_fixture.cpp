/*
 * Makes payloads for the decoder tests: repeatable bytes, their compression by the external xz
 * tool, and the size word behind the stream. Problems with the temporary file or the tool are
 * reported as test expectations, so a caller may go on with an empty or partial stream.
 */
#include "support/xz_fixture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

bytes kernel_like_bytes(size_t length) {
  bytes data(length);
  uint32_t state = 0x2545F491;
  // Only whole words are generated; for a length of 10, bytes 8 and 9 stay zero.
  for (size_t i = 0; i + 4 <= length; i += 4) {
    state = state * 1664525u + 1013904223u;
    uint32_t word;
    switch ((i / 4) % 8) {
      case 0:
      case 3:
        word = 0xEB000000u | ((state >> 8) & 0x3FFFu);  // BL with a short offset
        break;
      case 5:
        word = 0xE59F0000u | ((state >> 20) & 0xFFu);  // LDR from a literal pool
        break;
      default:
        word = 0xE1A00000u | ((i / 64) & 0xFu);  // MOV r0, rN
        break;
    }
    for (int b = 0; b < 4; ++b) data[i + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return data;
}

bytes xz_stream(const bytes& data, const std::string& dictionary) {
  char path[] = "/tmp/korva_xz_fixture_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  const std::string command = "xz --format=xz --check=crc32 --arm --lzma2=preset=6,dict=" +
                              dictionary + " --stdout < " + path;
  bytes stream;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe != nullptr) {
    uint8_t buffer[4096];
    size_t count;
    // The pipe is drained before pclose, which would otherwise cut xz off while it is still
    // writing.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      stream.insert(stream.end(), buffer, buffer + count);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  unlink(path);
  return stream;
}

bytes with_size_word(bytes stream, uint32_t length) {
  // A length of 196608 (0x30000) is appended as 00 00 03 00.
  for (int b = 0; b < 4; ++b) stream.push_back(static_cast<uint8_t>(length >> (8 * b)));
  return stream;
}
