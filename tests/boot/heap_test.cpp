// The decompressor heap as 32-bit address arithmetic: each case starts from a heap
// state, runs a sequence of requests and releases, and checks every result and the
// words at the end.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "boot/unpack/heap.h"

namespace {

struct heap_step {
  enum kind { allocate, release } operation;
  // 64 bits hold both a negative request size and a block address above 0x7FFFFFFF without change;
  // the test casts to the type each call takes.
  int64_t argument;   // the request size, or the block to release
  address32 result;   // what allocate returns (0: null); unused for release
};

struct heap_case {
  const char* name;
  // Start, end, cursor and live count, in that order in the table.
  heap_words before;
  std::vector<heap_step> steps;
  address32 cursor_after;
  int32_t live_after;
};

heap_step alloc(int64_t size, address32 result) { return {heap_step::allocate, size, result}; }
heap_step release(address32 block) { return {heap_step::release, block, 0}; }

// S and E bound a 64 KiB heap, from 0x40100000 to 0x40110000.
constexpr address32 S = 0x40100000;
constexpr address32 E = S + 0x10000;

// A cursor of 0 with no live block stands for a fresh heap, whose first request begins at the
// start. The expected results round the cursor up to 4, add the size and refuse a block whose end
// reaches the heap's end: from S, 0xFFFF bytes fit and 0x10000 do not. Such a refusal still moves
// the cursor, but does not count as a live block, so after 16 and 0x10000 bytes a request for 4
// leaves it at S + 0x10014. Negative sizes and sums past 4 GiB leave the words untouched.
const heap_case heap_cases[] = {
    {"size 0 on an empty heap is a block at the rounded-up start",
     {S + 2, E, 0, 0}, {alloc(0, S + 4)}, S + 4, 1},
    {"negative size fails and changes nothing",
     {S, E, S + 8, 1}, {alloc(-1, 0), alloc(INT32_MIN, 0)}, S + 8, 1},
    {"a block ending exactly at the end is refused",
     {S, E, 0, 0}, {alloc(0x10000, 0)}, E, 0},
    {"the largest block that fits",
     {S, E, 0, 0}, {alloc(0xFFFF, S)}, S + 0xFFFF, 1},
    {"after a failed request even 4 bytes fail",
     {S, E, 0, 0}, {alloc(16, S), alloc(0x10000, 0), alloc(4, 0)}, S + 16 + 0x10000 + 4, 1},
    {"releasing the last live block resets the heap, whatever block is named",
     {S, E, 0, 0},
     {alloc(16, S), alloc(0x10000, 0), alloc(1, 0), release(0x1234), alloc(4, S)}, S + 4, 1},
    {"blocks start on multiples of 4",
     {S, E, 0, 0}, {alloc(1, S), alloc(1, S + 4), alloc(1, S + 8)}, S + 9, 3},
    {"the decoder's request sizes keep an 8-aligned heap 8-aligned",
     {S, E, 0, 0}, {alloc(1368, S), alloc(312, S + 1368), alloc(96, S + 1680)}, S + 1776, 3},
    {"null releases change nothing",
     {S, E, 0, 0},
     {alloc(8, S), alloc(8, S + 8), release(0), release(0), release(0), alloc(8, S + 16)},
     S + 24, 3},
    {"only the last of several releases resets the cursor",
     {S, E, 0, 0},
     {alloc(8, S), alloc(8, S + 8), release(S), alloc(8, S + 16), release(S + 8),
      release(S + 16), alloc(8, S)},
     S + 8, 1},
    {"rounding the cursor up may not pass 4 GiB",
     {0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFD, 1}, {alloc(0, 0)}, 0xFFFFFFFD, 1},
    {"a block whose end would pass 4 GiB fails and changes nothing",
     {0x80000004, 0xFFFFFFFF, 0, 0}, {alloc(0x7FFFFFFF, 0)}, 0, 0},
    {"a heap at the top of the address space hands out blocks below its end",
     {0xFFFFFFF0, 0xFFFFFFFF, 0, 0}, {alloc(8, 0xFFFFFFF0), alloc(4, 0xFFFFFFF8), alloc(3, 0)},
     0xFFFFFFFF, 2},
};

// GoogleTest finds this overload by its name and prints the case's name in place of its raw bytes.
void PrintTo(const heap_case& c, std::ostream* out) { *out << c.name; }

class HeapTest : public ::testing::TestWithParam<heap_case> {};

TEST_P(HeapTest, StepsAndFinalWords) {
  const heap_case& c = GetParam();
  // Works on a copy, so that the start and end can be compared with the untouched case afterwards.
  heap_words heap = c.before;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const heap_step& step = c.steps[i];
    if (step.operation == heap_step::allocate) {
      // Each step is checked against the state the earlier ones left, so the first wrong step
      // number is the one to look at.
      EXPECT_EQ(heap_alloc(heap, static_cast<int32_t>(step.argument)), step.result)
          << "step " << i;
    } else {
      heap_release(heap, static_cast<address32>(step.argument));
    }
  }
  EXPECT_EQ(heap.heap_start, c.before.heap_start);
  EXPECT_EQ(heap.heap_end, c.before.heap_end);
  EXPECT_EQ(heap.heap_cursor, c.cursor_after);
  EXPECT_EQ(heap.heap_live_count, c.live_after);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two cases must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, HeapTest, ::testing::ValuesIn(heap_cases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
