// The image file that the tool writes, field by field, against the layout rules: every
// value is derived here from the link's own symbols, not from the tool's bookkeeping.
#include <gtest/gtest.h>
#include <stdint.h>

#include <lzma.h>

#include <algorithm>
#include <functional>
#include <string>

#include "boot/image_layout.h"
#include "tools/mkbootimage/byte_order.h"
#include "tools/support/wrapped_image.h"

namespace {

constexpr size_t sample_kernel_size = 300 * 1000;

uint64_t round_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct field_case {
  const char* name;
  uint32_t offset;
  int width;
  std::function<uint64_t(const wrapped_image&)> expected;
};

uint32_t data_start(const wrapped_image& w) { return w.symbol("__data_start"); }
uint32_t data_virtual_size(const wrapped_image& w) {
  return static_cast<uint32_t>(round_up(w.symbol("__heap_end") - data_start(w), 0x200));
}
uint32_t file_size(const wrapped_image& w) { return static_cast<uint32_t>(w.image.size()); }
auto constant(uint64_t value) {
  return [value](const wrapped_image&) { return value; };
}

uint64_t read_field(const std::vector<uint8_t>& image, uint32_t offset, int width) {
  if (width == 1) return image[offset];
  if (width == 2) return read_u16(image, offset);
  return read_u32(image, offset);
}

void check_fields(const wrapped_image& w, const std::vector<field_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_field(w.image, c.offset, c.width), c.expected(w)) << "at offset " << c.offset;
  }
}

TEST(image_layout, boot_header_words) {
  const auto& w = wrapped_kernel(sample_kernel_size);
  std::vector<field_case> cases = {
      {"MZ code word", 0x00, 4, constant(0xE2255A4D)},
      {"MZ code word again", 0x04, 4, constant(0xE2255A4D)},
      {"no-op 0x08", 0x08, 4, constant(0xE1A00000)},
      {"no-op 0x1C", 0x1C, 4, constant(0xE1A00000)},
      {"magic", 0x24, 4, constant(0x016F2818)},
      {"start address", 0x28, 4, constant(0)},
      {"end address = file length", 0x2C, 4, file_size},
      {"byte-order flag", 0x30, 4, constant(0x04030201)},
      {"second magic", 0x34, 4, constant(0x45454545)},
      {"size record offset", 0x38, 4, [](const wrapped_image& w) { return w.symbol("image_size_record"); }},
      {"PE header offset", 0x3C, 4, constant(0x40)},
  };
  for (uint32_t at = 0x08; at < 0x20; at += 4) cases.push_back({"no-op", at, 4, constant(0xE1A00000)});
  check_fields(w, cases);

  // The branch at 0x20 reaches boot_entry, the first byte of the code.
  uint32_t branch = read_u32(w.image, 0x20);
  EXPECT_EQ(branch >> 24, 0xEAu);
  int32_t displacement = static_cast<int32_t>(branch << 8) >> 6;
  EXPECT_EQ(0x28 + displacement, static_cast<int32_t>(w.symbol("boot_entry")));
  EXPECT_EQ(w.symbol("boot_entry"), 0x1000u);
}

TEST(image_layout, pe_header_fields) {
  const auto& w = wrapped_kernel(sample_kernel_size);
  check_fields(w, {
      {"signature", 0x40, 4, constant(0x00004550)},
      {"Machine", 0x44, 2, constant(0x01C2)},
      {"NumberOfSections", 0x46, 2, constant(2)},
      {"TimeDateStamp", 0x48, 4, constant(0)},
      {"PointerToSymbolTable", 0x4C, 4, constant(0)},
      {"NumberOfSymbols", 0x50, 4, constant(0)},
      {"SizeOfOptionalHeader", 0x54, 2, constant(0x90)},
      {"Characteristics (RELOCS_STRIPPED clear)", 0x56, 2, constant(0x0306)},
      {"Magic", 0x58, 2, constant(0x010B)},
      {"MajorLinkerVersion", 0x5A, 1, constant(2)},
      {"MinorLinkerVersion", 0x5B, 1, constant(0x14)},
      {"SizeOfCode", 0x5C, 4, [](const wrapped_image& w) { return data_start(w) - 0x1000u; }},
      {"SizeOfInitializedData", 0x60, 4, data_virtual_size},
      {"SizeOfUninitializedData", 0x64, 4, constant(0)},
      {"AddressOfEntryPoint", 0x68, 4, [](const wrapped_image& w) { return w.symbol("efi_pe_entry"); }},
      {"BaseOfCode", 0x6C, 4, constant(0x1000)},
      {"BaseOfData", 0x70, 4, data_start},
      {"ImageBase", 0x74, 4, constant(0)},
      {"SectionAlignment", 0x78, 4, constant(0x1000)},
      {"FileAlignment", 0x7C, 4, constant(0x200)},
      {"MajorOperatingSystemVersion", 0x80, 2, constant(0)},
      {"MinorOperatingSystemVersion", 0x82, 2, constant(0)},
      {"MajorImageVersion", 0x84, 2, constant(1)},
      {"MinorImageVersion", 0x86, 2, constant(0)},
      {"MajorSubsystemVersion", 0x88, 2, constant(0)},
      {"MinorSubsystemVersion", 0x8A, 2, constant(0)},
      {"Win32VersionValue", 0x8C, 4, constant(0)},
      {"SizeOfImage", 0x90, 4, [](const wrapped_image& w) { return data_start(w) + data_virtual_size(w); }},
      {"SizeOfHeaders", 0x94, 4, constant(0x1000)},
      {"CheckSum", 0x98, 4, constant(0)},
      {"Subsystem", 0x9C, 2, constant(10)},
      {"DllCharacteristics", 0x9E, 2, constant(0)},
      {"SizeOfStackReserve", 0xA0, 4, constant(0)},
      {"SizeOfStackCommit", 0xA4, 4, constant(0)},
      {"SizeOfHeapReserve", 0xA8, 4, constant(0)},
      {"SizeOfHeapCommit", 0xAC, 4, constant(0)},
      {"LoaderFlags", 0xB0, 4, constant(0)},
      {"NumberOfRvaAndSizes", 0xB4, 4, constant(6)},
      {"padding no-op", 0x138, 4, constant(0xE320F000)},
      {"padding no-op", 0x13C, 4, constant(0xE320F000)},
  });
  // No data directories: no imports, exports or base relocations.
  EXPECT_TRUE(std::all_of(w.image.begin() + 0xB8, w.image.begin() + 0xE8, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(w.image.begin() + 0x140, w.image.begin() + 0x1000, [](uint8_t b) { return b == 0; }));
  // The entry point is efi_pe_entry's first instruction: push {r0, r1, r2, lr}.
  EXPECT_EQ(read_u32(w.image, read_u32(w.image, 0x68)), 0xE92D4007u);
}

TEST(image_layout, section_table) {
  const auto& w = wrapped_kernel(sample_kernel_size);
  auto name_at = [&](uint32_t at) { return std::string(reinterpret_cast<const char*>(&w.image[at]), 8); };
  EXPECT_EQ(name_at(0xE8), std::string(".text\0\0\0", 8));
  EXPECT_EQ(name_at(0x110), std::string(".data\0\0\0", 8));
  auto text_size = [](const wrapped_image& w) -> uint64_t { return data_start(w) - 0x1000u; };
  check_fields(w, {
      {".text VirtualSize", 0xF0, 4, text_size},
      {".text VirtualAddress", 0xF4, 4, constant(0x1000)},
      {".text SizeOfRawData", 0xF8, 4, text_size},
      {".text PointerToRawData", 0xFC, 4, constant(0x1000)},
      {".text PointerToRelocations", 0x100, 4, constant(0)},
      {".text PointerToLinenumbers", 0x104, 4, constant(0)},
      {".text NumberOfRelocations", 0x108, 2, constant(0)},
      {".text NumberOfLinenumbers", 0x10A, 2, constant(0)},
      {".text Characteristics", 0x10C, 4, constant(0x60000020)},
      {".data VirtualSize", 0x118, 4, data_virtual_size},
      {".data VirtualAddress", 0x11C, 4, data_start},
      {".data SizeOfRawData", 0x120, 4, [](const wrapped_image& w) { return file_size(w) - data_start(w); }},
      {".data PointerToRawData", 0x124, 4, data_start},
      {".data PointerToRelocations", 0x128, 4, constant(0)},
      {".data PointerToLinenumbers", 0x12C, 4, constant(0)},
      {".data NumberOfRelocations", 0x130, 2, constant(0)},
      {".data NumberOfLinenumbers", 0x132, 2, constant(0)},
      {".data Characteristics", 0x134, 4, constant(0xC0000040)},
  });
  EXPECT_EQ(text_size(w) % 0x1000, 0u);
  EXPECT_EQ((file_size(w) - data_start(w)) % 0x200, 0u);
  // The firmware's loader provides the zero-initialised data, the stack and the heap.
  EXPECT_GE(data_start(w) + data_virtual_size(w), w.symbol("__heap_end"));
  EXPECT_EQ(w.symbol("__bss_start"), file_size(w)) << "zero-initialised data starts at the end of the file";
}

TEST(image_layout, size_record_and_payload) {
  const auto& w = wrapped_kernel(sample_kernel_size);
  const uint32_t record = w.symbol("image_size_record");
  const uint32_t stream_start = w.symbol("__payload_start");
  const uint32_t size_word = w.symbol("__inflated_size_word");
  const uint32_t heap = w.symbol("__heap_end") - w.symbol("__heap_start");
  EXPECT_EQ(record % 4, 0u);
  EXPECT_EQ(read_u32(w.image, record + 0), 6u);
  EXPECT_EQ(read_u32(w.image, record + 4), 0x5A534C4Bu);
  EXPECT_EQ(read_u32(w.image, record + 8), size_word);
  EXPECT_EQ(read_u32(w.image, record + 12), size_word - stream_start) << "word 3: the XZ stream's length";
  EXPECT_EQ(read_u32(w.image, record + 16), 0x8000u);
  EXPECT_EQ(read_u32(w.image, record + 20), heap);
  EXPECT_EQ(read_u32(w.image, record + 24), 0u);

  // The stream lies directly behind the read-only data, ends with its footer magic
  // right in front of the size word, which holds the kernel's length.
  const auto* rodata = w.report.elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  EXPECT_EQ(stream_start, rodata->end());
  const uint8_t magic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  EXPECT_TRUE(std::equal(std::begin(magic), std::end(magic), w.image.begin() + stream_start));
  EXPECT_EQ(w.image[size_word - 2], 'Y');
  EXPECT_EQ(w.image[size_word - 1], 'Z');
  EXPECT_EQ(read_u32(w.image, size_word), sample_kernel_size);
  EXPECT_EQ(w.symbol("__payload_end"), size_word + 4);
  EXPECT_EQ(data_start(w), round_up(size_word + 4, 0x1000)) << ".data on the first page behind the size word";
  EXPECT_TRUE(std::all_of(w.image.begin() + size_word + 4, w.image.begin() + data_start(w),
                          [](uint8_t b) { return b == 0; }));

  // The decoder's whole input, the 4 size bytes included, decodes to the kernel.
  std::vector<uint8_t> kernel(sample_kernel_size);
  uint64_t limit = UINT64_MAX;
  size_t in_pos = 0, out_pos = 0;
  ASSERT_EQ(lzma_stream_buffer_decode(&limit, 0, nullptr, &w.image[stream_start], &in_pos,
                                      w.symbol("__payload_end") - stream_start, kernel.data(), &out_pos,
                                      kernel.size()),
            LZMA_OK);
  EXPECT_EQ(in_pos, size_word - stream_start);
  EXPECT_EQ(kernel, w.kernel);
}

TEST(image_layout, relocated_words_only_in_data_which_starts_with_them) {
  const auto& w = wrapped_kernel(sample_kernel_size);
  const auto& relocations = w.report.elf.dynamic_relocations;
  ASSERT_FALSE(relocations.empty());
  EXPECT_EQ(w.report.facts.relocation_count, relocations.size());
  uint32_t lowest = UINT32_MAX;
  for (const auto& r : relocations) {
    EXPECT_EQ(r.type, 23u) << "R_ARM_RELATIVE";
    EXPECT_GE(r.offset, data_start(w));
    EXPECT_LE(r.offset + 4, w.symbol("__data_end"));
    lowest = std::min(lowest, r.offset);
  }
  EXPECT_EQ(lowest, data_start(w)) << ".data starts with the relocated words";
  const uint32_t base_word = w.symbol("image_relocation_base");
  // The fix-up list that the start-up code walks is exactly .rel.dyn.
  const auto* list = w.report.elf.section(".rel.dyn");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(w.symbol("__rel_dyn_start"), list->address);
  EXPECT_EQ(w.symbol("__rel_dyn_end"), list->end());
  EXPECT_EQ(read_u32(w.image, base_word), 0u) << "the words reflect link address 0 in the file";
}

struct heap_case {
  size_t kernel_size;
  uint32_t dictionary;
};

void PrintTo(const heap_case& c, std::ostream* os) { *os << "kernel of " << c.kernel_size << " bytes"; }

class image_heap : public ::testing::TestWithParam<heap_case> {};

TEST_P(image_heap, holds_the_dictionary_and_starts_8_byte_aligned) {
  const auto& w = wrapped_kernel(GetParam().kernel_size);
  const uint32_t heap_start = w.symbol("__heap_start");
  EXPECT_EQ(heap_start % 8, 0u);
  EXPECT_EQ(heap_start, w.symbol("__stack_top"));
  EXPECT_EQ(heap_start - w.symbol("__bss_end"), 0x1000u) << "4 KiB stack";
  EXPECT_EQ(w.symbol("__heap_end") - heap_start, GetParam().dictionary + 0x10000u);
  EXPECT_EQ(w.report.facts.dictionary, GetParam().dictionary);
}

INSTANTIATE_TEST_SUITE_P(kernel_sizes, image_heap,
                         ::testing::Values(heap_case{1000, 4096}, heap_case{6145, 8192},
                                           heap_case{sample_kernel_size, 384 * 1024}));

}  // namespace
