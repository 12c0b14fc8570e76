#include "tools/mkbootimage/relocation_check.h"

#include <stdio.h>

namespace {

std::string hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string section_at(const elf_file& elf, uint32_t address) {
  for (const auto& s : elf.sections) {
    if (s.allocated() && address >= s.address && address < s.end()) return s.name;
  }
  return "no section";
}

}  // namespace

result<done> check_relocations(const elf_file& elf) {
  const elf_section* data = elf.section(".data");
  for (const auto& r : elf.dynamic_relocations) {
    std::string where = "relocation at " + hex(r.offset) + " (in " + section_at(elf, r.offset) + ")";
    if (r.section != ".rel.dyn") return fail(where + " is listed in " + r.section + ", not in .rel.dyn");
    if (r.type != r_arm_relative)
      return fail(where + " has type " + std::to_string(r.type) +
                  "; the start-up code applies only R_ARM_RELATIVE (23)");
    const elf_section* target = nullptr;
    for (const auto& s : elf.sections) {
      if (s.allocated() && r.offset >= s.address && r.offset < s.end()) target = &s;
    }
    if (target != nullptr && (target->flags & elf_flag_exec) != 0) return fail(where + " changes code");
    if (data == nullptr || r.offset < data->address || uint64_t{r.offset} + 4 > data->end())
      return fail(where + " changes a word outside .data");
    if (r.offset % 4 != 0) return fail(where + " is not word-aligned");
  }
  return done{};
}
