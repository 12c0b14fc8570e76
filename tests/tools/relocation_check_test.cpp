// The build's guard for the run-time fix-up: only R_ARM_RELATIVE entries of .rel.dyn,
// each changing an aligned word of ".data".
#include <gtest/gtest.h>

#include "tools/mkbootimage/relocation_check.h"

namespace {

// Built directly in memory without parse_elf, so bytes and symbols stay empty. ".data" covers
// 0x3000 to 0x31FF and ".bss" follows at once at 0x3200, which makes the boundary rows exact.
elf_file sample_image(std::vector<elf_relocation> relocations) {
  elf_file elf;
  elf.sections = {
      {".text", elf_section_progbits, elf_flag_alloc | elf_flag_exec, 0x1000, 0x1000, 0x1000},
      {".rodata", elf_section_progbits, elf_flag_alloc, 0x2000, 0x2000, 0x100},
      {".data", elf_section_progbits, elf_flag_alloc | elf_flag_write, 0x3000, 0x3000, 0x200},
      {".bss", elf_section_nobits, elf_flag_alloc | elf_flag_write, 0x3200, 0x3200, 0x100},
  };
  elf.dynamic_relocations = std::move(relocations);
  return elf;
}

struct relocation_case {
  const char* name;
  elf_relocation relocation;
  // Otherwise a substring that the error must contain.
  const char* expected_error;  // nullptr: accepted
};

// Some rows break two rules and so fix which one is reported. 0x31FE is unaligned but must be
// called "outside .data", as its four bytes run to 0x3201; the jump slot has a wrong type too, yet
// its section is named. The last whole word is 0x3200 - 4 = 0x31FC.
const relocation_case cases[] = {
    {"relative, first word of .data", {".rel.dyn", 0x3000, r_arm_relative, 0}, nullptr},
    {"relative, last word of .data", {".rel.dyn", 0x31FC, r_arm_relative, 0}, nullptr},
    {"absolute word", {".rel.dyn", 0x3000, 2 /* R_ARM_ABS32 */, 5}, "type 2"},
    {"jump slot", {".rel.plt", 0x3004, 22, 1}, "not in .rel.dyn"},
    {"word in code", {".rel.dyn", 0x1010, r_arm_relative, 0}, "changes code"},
    {"word in read-only data", {".rel.dyn", 0x2010, r_arm_relative, 0}, "outside .data"},
    {"word in zero-initialised data", {".rel.dyn", 0x3200, r_arm_relative, 0}, "outside .data"},
    {"word straddling the end of .data", {".rel.dyn", 0x31FE, r_arm_relative, 0}, "outside .data"},
    {"unaligned word", {".rel.dyn", 0x3002, r_arm_relative, 0}, "not word-aligned"},
};

void PrintTo(const relocation_case& c, std::ostream* os) { *os << c.name; }

class relocation_check : public ::testing::TestWithParam<relocation_case> {};

TEST_P(relocation_check, accepts_only_relative_words_of_data) {
  // A valid entry comes first, so a check that stopped after one relocation would miss the bad
  // one.
  auto elf = sample_image({{".rel.dyn", 0x3008, r_arm_relative, 0}, GetParam().relocation});
  auto outcome = check_relocations(elf);
  if (GetParam().expected_error == nullptr) {
    // The streamed error() is evaluated only when the expectation fails, that is, when there is an
    // error to read.
    EXPECT_TRUE(outcome.ok()) << outcome.error();
  } else {
    // Must be an ASSERT: the next line reads the error, which exists only on failure.
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find(GetParam().expected_error), std::string::npos) << outcome.error();
  }
}

INSTANTIATE_TEST_SUITE_P(entries, relocation_check, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// An empty list is accepted: relocations are restricted, not required.
TEST(relocation_check, an_image_without_relocations_passes) { EXPECT_TRUE(check_relocations(sample_image({})).ok()); }

}  // namespace
