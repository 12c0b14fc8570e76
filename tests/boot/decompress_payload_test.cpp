// decompress_payload on a payload laid out as in the image: the XZ stream at an odd
// address, the kernel's length in the 4 bytes behind it.
#include "boot/unpack/decompress_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boot/handover.h"
#include "boot/unpack/heap.h"
#include "support/arena32.h"
#include "support/halt_capture.h"
#include "support/host_payload.h"
#include "support/xz_fixture.h"

namespace {

// 98307 bytes, not a multiple of 4, so the output ends within a word and the guard starts at the
// odd offset 0x58003.
constexpr size32 kernel_length = 96 * 1024 + 3;
constexpr size32 heap_size = 128 * 1024 + 64 * 1024;  // dictionary plus 64 KiB

// Built on first use and kept, so the tests share one kernel and compress it only once.
const bytes& kernel() {
  static const bytes data = kernel_like_bytes(kernel_length);
  return data;
}

const bytes& stream() {
  static const bytes data = xz_stream(kernel(), "128KiB");
  return data;
}

// Arena layout: payload at offset 1, kernel at 64 KiB-aligned output with guard bytes
// behind it, heap behind those.
class DecompressPayloadTest : public ::testing::Test {
 protected:
  static constexpr size32 payload_offset = 1;
  static constexpr size32 output_offset = 0x40000;
  static constexpr size32 guard_offset = output_offset + kernel_length;
  static constexpr size32 heap_offset = 0x80000;

  DecompressPayloadTest() : arena_(heap_offset + heap_size) {
    decompressor_heap = heap_words{};  // as the start-up code leaves it
    // Output and guard get the same fill up to the heap, so a write behind the kernel's last byte
    // changes a 0xA5 that guard_intact checks.
    std::fill(arena_.at(output_offset), arena_.at(heap_offset), 0xA5);
  }

  void place_payload(const bytes& payload) {
    // A payload reaching past output_offset would be overwritten by the kernel while it is still
    // being read.
    ASSERT_LE(payload_offset + payload.size(), output_offset);
    std::copy(payload.begin(), payload.end(), arena_.at(payload_offset));
    // The bounds are 32-bit arena addresses; the end is one past the last byte, so the size word
    // is the last 4 bytes before it.
    host_payload = payload_bounds{arena_.base() + payload_offset,
                                  arena_.base() + payload_offset + size32(payload.size())};
  }

  // Call place_payload first, since decompress_payload gets only the output and heap addresses
  // here and finds its input through host_payload.
  halt_outcome run(size32 heap_length = heap_size) {
    const address32 output = arena_.base() + output_offset;
    const address32 heap = arena_.base() + heap_offset;
    return run_capturing([&] { decompress_payload(output, heap, heap + heap_length); });
  }

  bool guard_intact() const {
    return std::all_of(arena_.at(guard_offset), arena_.at(heap_offset),
                       [](uint8_t b) { return b == 0xA5; });
  }

  arena32 arena_;
};

TEST_F(DecompressPayloadTest, UnpacksTheKernelAndReturns) {
  place_payload(with_size_word(stream(), kernel_length));
  EXPECT_EQ(image_inflated_size(), kernel_length);

  const halt_outcome outcome = run();

  EXPECT_FALSE(outcome.halted);
  EXPECT_EQ(outcome.output, "Uncompressing Korva... done, booting the kernel.\n");
  EXPECT_TRUE(std::equal(kernel().begin(), kernel().end(), arena_.at(output_offset)));
  EXPECT_TRUE(guard_intact());
  EXPECT_EQ(decompressor_heap.heap_start, arena_.base() + heap_offset);
  EXPECT_EQ(decompressor_heap.heap_end, arena_.base() + heap_offset + heap_size);
  // The cursor is back at the start and no block is live, which shows that the decoder released
  // everything it allocated.
  EXPECT_EQ(decompressor_heap.heap_cursor, decompressor_heap.heap_start);
  EXPECT_EQ(decompressor_heap.heap_live_count, 0);
}

TEST_F(DecompressPayloadTest, FailuresHaltWithTheDecodersMessage) {
  const struct {
    const char* name;
    bytes payload;
    size32 heap_length;
    const char* message;
  } cases[] = {
      {"flipped byte",
       [] {
         bytes p = with_size_word(stream(), kernel_length);
         // One flipped bit in the middle of the payload leaves the start of the stream and the
         // size word as they were.
         p[p.size() / 2] ^= 0x01;
         return p;
       }(),
       heap_size, "XZ-compressed data is corrupt"},
      {"size word shorter than the stream", with_size_word(stream(), kernel_length - 4),
       heap_size, "XZ-compressed data is corrupt"},
      {"heap without room for the dictionary", with_size_word(stream(), kernel_length),
       64 * 1024, "XZ decompressor ran out of memory"},
  };
  // All cases share one fixture object, so the heap words and the fill are set again for each;
  // otherwise a halted run would leave its state to the next.
  for (const auto& c : cases) {
    decompressor_heap = heap_words{};
    std::fill(arena_.at(output_offset), arena_.at(heap_offset), 0xA5);
    place_payload(c.payload);

    const halt_outcome outcome = run(c.heap_length);

    EXPECT_TRUE(outcome.halted) << c.name;
    EXPECT_EQ(outcome.output, std::string("Uncompressing Korva...\n\n") + c.message +
                                  "\n\n -- System halted")
        << c.name;
    // Even a failing run may have written part of the kernel, but nothing behind its full length.
    EXPECT_TRUE(guard_intact()) << c.name;
  }
}

TEST_F(DecompressPayloadTest, CallbackThatReturnsEndsInItsOwnHalt) {
  bytes payload = with_size_word(stream(), kernel_length);
  // Clears the first byte of the XZ magic, so the decoder reports an error before it unpacks
  // anything.
  payload[0] = 0;
  place_payload(payload);
  const address32 output = arena_.base() + output_offset;
  const address32 heap = arena_.base() + heap_offset;

  // Calls unpack_payload directly to pass an error callback that does nothing. Control then comes
  // back after the error, and the function must halt with its own message; the decoder's text does
  // not appear in the output.
  const halt_outcome outcome = run_capturing(
      [&] { unpack_payload(output, heap, heap + heap_size, [](const char*) {}); });

  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.output,
            "Uncompressing Korva...\n\ndecompressor returned an error\n\n -- System halted");
}

}  // namespace
