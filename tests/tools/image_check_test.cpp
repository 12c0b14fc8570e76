// --inspect on a good image, on images with one field or byte broken, and on files
// that are not boot images at all.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <sstream>
#include <string>

#include "tools/mkbootimage/byte_order.h"
#include "tools/mkbootimage/image_check.h"
#include "tools/mkbootimage/mkbootimage.h"
#include "tools/support/wrapped_image.h"

namespace {

constexpr size_t kernel_size = 100 * 1000;

bool mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const auto& p : problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

TEST(image_check, accepts_the_tools_own_image_and_shows_every_field) {
  const auto& w = wrapped_kernel(kernel_size);
  inspection report = inspect_image(w.image);
  EXPECT_TRUE(report.ok()) << joined(report.problems);
  std::string text = joined(report.lines);
  for (const char* field : {"magic", "end address", "SizeOfImage", "AddressOfEntryPoint", "VirtualSize",
                            "tag", "decompressor heap size", "XZ stream offset", "filters", "LZMA2 dictionary",
                            "decodes"}) {
    EXPECT_NE(text.find(field), std::string::npos) << field;
  }
  EXPECT_NE(text.find("BCJ ARM, LZMA2"), std::string::npos);
  EXPECT_NE(text.find("CRC32"), std::string::npos);
}

struct corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const image_facts&)> apply;
  const char* expected_problem;
};

void set32(std::vector<uint8_t>& image, uint32_t at, uint32_t value) { write_u32(image, at, value); }
void add32(std::vector<uint8_t>& image, uint32_t at, uint32_t delta) { write_u32(image, at, read_u32(image, at) + delta); }

const corruption corruptions[] = {
    {"second MZ word", [](auto& i, auto&) { set32(i, 0x04, 0); }, "code word (MZ) at 0x004"},
    {"a no-op", [](auto& i, auto&) { set32(i, 0x10, 0xE3A00000); }, "no-op at 0x010"},
    {"branch target", [](auto& i, auto&) { add32(i, 0x20, 1); }, "not a branch to the code"},
    {"end address", [](auto& i, auto&) { add32(i, 0x2C, 0x200); }, "end address"},
    {"byte-order flag", [](auto& i, auto&) { set32(i, 0x30, 0x01020304); }, "byte-order flag"},
    {"second magic", [](auto& i, auto&) { set32(i, 0x34, 0); }, "second magic"},
    {"size record offset", [](auto& i, auto&) { add32(i, 0x38, 2); }, "size record offset"},
    {"Machine", [](auto& i, auto&) { write_u16(i, 0x44, 0x14C); }, "Machine"},
    {"NumberOfSections", [](auto& i, auto&) { write_u16(i, 0x46, 3); }, "NumberOfSections"},
    {"RELOCS_STRIPPED set", [](auto& i, auto&) { write_u16(i, 0x56, 0x0307); }, "Characteristics at 0x056"},
    {"SizeOfCode", [](auto& i, auto&) { add32(i, 0x5C, 0x1000); }, "SizeOfCode"},
    {"entry point outside .text", [](auto& i, auto& f) { set32(i, 0x68, f.data_start + 4); }, "outside .text"},
    {"SizeOfImage", [](auto& i, auto&) { add32(i, 0x90, 0x1000); }, "SizeOfImage"},
    {"Subsystem", [](auto& i, auto&) { write_u16(i, 0x9C, 11); }, "Subsystem"},
    {"a base relocation directory", [](auto& i, auto&) { set32(i, 0xE0, 0x2000); }, "base relocation directory"},
    {".text raw size differs", [](auto& i, auto&) { add32(i, 0xF8, 0x1000); }, ".text does not span"},
    {".data too small for the heap",
     [](auto& i, auto&) {
       add32(i, 0x118, static_cast<uint32_t>(-0x2000));
       add32(i, 0x60, static_cast<uint32_t>(-0x2000));
       add32(i, 0x90, static_cast<uint32_t>(-0x2000));
     },
     "does not cover the stack and the heap"},
    {".data not writable", [](auto& i, auto&) { set32(i, 0x134, 0x40000040); }, "Characteristics at 0x134"},
    {"header padding", [](auto& i, auto&) { i[0x800] = 1; }, "0x140 to 0x1000"},
    {"record tag", [](auto& i, auto& f) { set32(i, f.record_offset + 4, 0x12345678); }, "tag"},
    {"record kernel offset", [](auto& i, auto& f) { set32(i, f.record_offset + 16, 0x10000); }, "kernel offset"},
    {"record stream length", [](auto& i, auto& f) { add32(i, f.record_offset + 12, 4); }, "stream length"},
    {"record end word", [](auto& i, auto& f) { set32(i, f.record_offset + 24, 6); }, "end of records"},
    {"record size word offset", [](auto& i, auto& f) { add32(i, f.record_offset + 8, 4); }, "payload:"},
    {"heap not 8-aligned", [](auto& i, auto& f) { add32(i, f.record_offset + 20, 4); }, "multiple of 8"},
    {"heap smaller than the dictionary",
     [](auto& i, auto& f) { set32(i, f.record_offset + 20, f.dictionary); }, "cannot hold the stream's dictionary"},
    {"size word", [](auto& i, auto& f) { add32(i, f.size_word_offset, 1); }, "inflated_size_word"},
    {"size word zero", [](auto& i, auto& f) { set32(i, f.size_word_offset, 0); }, "inflated_size_word is 0"},
    {"payload byte flipped",
     [](auto& i, auto& f) { i[f.payload_offset + f.payload_size / 2] ^= 0x10; }, "does not decode"},
    {"stream header magic", [](auto& i, auto& f) { i[f.payload_offset + 1] ^= 1; }, "payload:"},
    {"padding behind the size word", [](auto& i, auto& f) { i[f.size_word_offset + 4] = 1; }, "padding between"},
    {"file cut short", [](auto& i, auto&) { i.resize(i.size() - 0x200); }, "end address"},
};

void PrintTo(const corruption& c, std::ostream* os) { *os << c.name; }

class image_check_corrupted : public ::testing::TestWithParam<corruption> {};

TEST_P(image_check_corrupted, reports_the_inconsistency) {
  const auto& w = wrapped_kernel(kernel_size);
  std::vector<uint8_t> image = w.image;
  GetParam().apply(image, w.report.facts);
  inspection report = inspect_image(image);
  EXPECT_TRUE(report.recognised);
  EXPECT_FALSE(report.ok());
  EXPECT_TRUE(mentions(report.problems, GetParam().expected_problem)) << joined(report.problems);
}

INSTANTIATE_TEST_SUITE_P(fields, image_check_corrupted, ::testing::ValuesIn(corruptions),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(image_check, rejects_files_that_are_no_boot_image) {
  const auto& w = wrapped_kernel(kernel_size);
  std::vector<uint8_t> elf_like(0x4000, 0);
  elf_like[0] = 0x7F, elf_like[1] = 'E', elf_like[2] = 'L', elf_like[3] = 'F';
  std::vector<uint8_t> no_pe = w.image;
  write_u32(no_pe, 0x3C, 0x80);
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"a header only", std::vector<uint8_t>(w.image.begin(), w.image.begin() + 0x100)},
      {"an ELF file", elf_like},
      {"e_lfanew elsewhere", no_pe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inspection report = inspect_image(c.bytes);
    EXPECT_FALSE(report.recognised);
    EXPECT_TRUE(mentions(report.problems, "not a boot image"));
  }
}

TEST(image_check, command_line_exit_status_and_messages) {
  const auto& w = wrapped_kernel(kernel_size);
  test_directory directory;
  write_bytes(directory.file("good"), w.image);
  std::vector<uint8_t> bad = w.image;
  bad[0x30] ^= 0xFF;
  write_bytes(directory.file("bad"), bad);

  std::ostringstream out, err;
  EXPECT_EQ(run_mkbootimage({"--inspect", directory.file("good")}, out, err), 0);
  EXPECT_NE(out.str().find("consistent: yes"), std::string::npos);
  EXPECT_EQ(err.str(), "");

  std::ostringstream out2, err2;
  EXPECT_EQ(run_mkbootimage({"--inspect", directory.file("bad")}, out2, err2), 1);
  EXPECT_NE(err2.str().find("byte-order flag"), std::string::npos);

  std::ostringstream out3, err3;
  EXPECT_EQ(run_mkbootimage({"--inspect", directory.file("missing")}, out3, err3), 1);
  EXPECT_NE(err3.str().find("cannot read"), std::string::npos);
}

}  // namespace
