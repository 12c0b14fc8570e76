// xz_decode_whole against the host's liblzma, with streams made by the xz tool.
#include "boot/unpack/xz_decode.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boot/unpack/heap.h"
#include "boot/unpack/xz_failure.h"
#include "support/arena32.h"
#include "support/xz_fixture.h"

namespace {

// 48 whole pages, so that output placed on a page boundary also ends on one.
constexpr size32 kernel_length = 192 * 1024;
// Has to match the "256KiB" given to xz in stream(), because the decoder allocates a dictionary of
// the size that the stream declares.
constexpr size32 dictionary = 256 * 1024;
// Room for the decoder's state besides the dictionary. On its own it is smaller than the
// dictionary, which is how the out-of-memory case is made.
constexpr size32 heap_headroom = 64 * 1024;

const bytes& kernel() {
  static const bytes data = kernel_like_bytes(kernel_length);
  return data;
}

// Built on first use and then shared, so xz runs once per process; callers that alter the bytes
// need a copy.
const bytes& stream() {
  static const bytes data = xz_stream(kernel(), "256KiB");
  return data;
}

// The stream header's flags are covered by a CRC32 of their own; a changed flag needs
// the CRC recomputed to reach the decoder's check of the flags.
void set_stream_flags(bytes& data, uint8_t first, uint8_t second) {
  data[6] = first;
  data[7] = second;
  const uint32_t crc = lzma_crc32(&data[6], 2, 0);
  for (int b = 0; b < 4; ++b) data[8 + b] = static_cast<uint8_t>(crc >> (8 * b));
}

// The decoder reports through a plain function pointer that carries no context, so the messages
// land in a global that each case has to clear.
std::vector<std::string> messages;
void record_message(const char* message) { messages.emplace_back(message); }

struct decode_case {
  const char* name;
  // Applied to the input with its size word already attached, so halving the size also removes
  // that word.
  std::function<void(bytes&)> change_input;
  size32 heap_size;
  size32 output_limit;
  const char* message;  // null: the stream decodes
};

// The flags 0x00 0x41 keep the CRC32 check type in the low four bits and set a reserved bit above
// it, so it is the flags that are refused and not the check. The output limit of kernel_length - 1
// is one byte too few for a sound stream, and is reported as corrupt data.
const decode_case decode_cases[] = {
    {"stream_with_its_size_word_decodes", [](bytes&) {}, dictionary + heap_headroom,
     kernel_length, nullptr},
    {"wrong_magic", [](bytes& in) { in[5] = 0x01; }, dictionary + heap_headroom, kernel_length,
     "Input is not in the XZ format (wrong magic bytes)"},
    {"unsupported_stream_flags", [](bytes& in) { set_stream_flags(in, 0x00, 0x41); },
     dictionary + heap_headroom, kernel_length,
     "Input was encoded with settings that are not supported by this XZ decoder"},
    {"truncated_inside_the_stream", [](bytes& in) { in.resize(in.size() / 2); },
     dictionary + heap_headroom, kernel_length, "XZ-compressed data is corrupt"},
    {"one_byte_of_the_compressed_data_flipped", [](bytes& in) { in[in.size() / 2] ^= 0x20; },
     dictionary + heap_headroom, kernel_length, "XZ-compressed data is corrupt"},
    {"stream_longer_than_the_output_limit", [](bytes&) {}, dictionary + heap_headroom,
     kernel_length - 1, "XZ-compressed data is corrupt"},
    {"heap_too_small_for_the_dictionary", [](bytes&) {}, heap_headroom, kernel_length,
     "XZ decompressor ran out of memory"},
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const decode_case& c, std::ostream* out) { *out << c.name; }

class XzDecodeTest : public ::testing::TestWithParam<decode_case> {};

TEST_P(XzDecodeTest, OutcomeMessageAndEmptyHeap) {
  const decode_case& c = GetParam();
  // A copy, so that change_input leaves the shared stream as it was for the next case.
  bytes input = with_size_word(stream(), kernel_length);
  c.change_input(input);

  // Input, then the output with a guard page behind it, then the heap.
  const size32 output_offset = (input.size() + 4095) & ~4095u;
  // The output offset is the input size rounded up to a page: 5000 bytes would put it at 8192.
  // With the output 48 pages long, the guard and the heap start on page boundaries too.
  const size32 guard_offset = output_offset + kernel_length;
  const size32 heap_offset = guard_offset + 4096;
  arena32 arena(heap_offset + c.heap_size);
  std::copy(input.begin(), input.end(), arena.at(0));
  // Marks the output and the guard page behind it. The guard is ordinary writable memory, so an
  // overrun does not fault; it shows only as a changed byte in the check further down.
  std::fill(arena.at(output_offset), arena.at(heap_offset), 0xA5);

  // The heap's state is global, so it is replaced whole for each case and nothing carries over
  // from the one before.
  decompressor_heap = heap_words{arena.base() + heap_offset, arena.base() + heap_offset + c.heap_size,
                                 0, 0};
  messages.clear();
  // The size is taken after the change, so a truncated input is passed with its shorter length.
  const int32_t result = xz_decode_whole(arena.base(), input.size(), arena.base() + output_offset,
                                         c.output_limit, &record_message);

  if (c.message == nullptr) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(std::equal(kernel().begin(), kernel().end(), arena.at(output_offset)));
  } else {
    EXPECT_EQ(result, -1);
    // Exactly one message is expected: a second report of the same failure would fail here too.
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  // Nothing is written behind the output limit.
  const size32 limit_offset = output_offset + c.output_limit;
  // With the full limit this scans the guard page alone. With kernel_length - 1 it also covers the
  // last output byte, which must still be 0xA5.
  EXPECT_TRUE(std::all_of(arena.at(limit_offset), arena.at(heap_offset),
                          [](uint8_t b) { return b == 0xA5; }));
  // The decoder gave back every block.
  EXPECT_EQ(decompressor_heap.heap_live_count, 0);
  // Checked after failures as well, so the decoder's error paths have to free their blocks too.
  EXPECT_EQ(decompressor_heap.heap_cursor, decompressor_heap.heap_start);
}

// Test names may hold only letters, digits and underscores, and must be unique, which binds the
// name field of each case.
INSTANTIATE_TEST_SUITE_P(Fixtures, XzDecodeTest, ::testing::ValuesIn(decode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Outcomes that no fixture produces with a correct library.
TEST(XzFailureMessage, EveryResultOfTheLibrary) {
  // The function is called directly with each result code. Only LZMA_OK gives null; even
  // LZMA_STREAM_END counts as a bug here, so a caller must deal with a normal end before asking
  // for a message.
  const struct {
    lzma_ret result;
    const char* message;
  } cases[] = {
      {LZMA_OK, nullptr},
      {LZMA_MEM_ERROR, "XZ decompressor ran out of memory"},
      {LZMA_FORMAT_ERROR, "Input is not in the XZ format (wrong magic bytes)"},
      {LZMA_OPTIONS_ERROR,
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {LZMA_DATA_ERROR, "XZ-compressed data is corrupt"},
      {LZMA_BUF_ERROR, "XZ-compressed data is corrupt"},
      {LZMA_STREAM_END, "Bug in the XZ decompressor"},
      {LZMA_NO_CHECK, "Bug in the XZ decompressor"},
      {LZMA_UNSUPPORTED_CHECK, "Bug in the XZ decompressor"},
      {LZMA_GET_CHECK, "Bug in the XZ decompressor"},
      {LZMA_MEMLIMIT_ERROR, "Bug in the XZ decompressor"},
      {LZMA_PROG_ERROR, "Bug in the XZ decompressor"},
  };
  for (const auto& c : cases) {
    const char* message = xz_failure_message(c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr) << c.result;
    } else {
      ASSERT_NE(message, nullptr) << c.result;
      EXPECT_STREQ(message, c.message) << c.result;
    }
  }
}

}  // namespace
