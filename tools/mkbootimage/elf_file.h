// The linked image as an ELF32 little-endian ARM file: its sections, symbols and the
// dynamic relocations that the start-up code applies at run time.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/mkbootimage/result.h"

inline constexpr uint32_t elf_section_progbits = 1;
inline constexpr uint32_t elf_section_symtab = 2;
inline constexpr uint32_t elf_section_rela = 4;
inline constexpr uint32_t elf_section_nobits = 8;
inline constexpr uint32_t elf_section_rel = 9;
inline constexpr uint32_t elf_flag_write = 0x1;
inline constexpr uint32_t elf_flag_alloc = 0x2;
inline constexpr uint32_t elf_flag_exec = 0x4;
inline constexpr uint32_t r_arm_relative = 23;

struct elf_section {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t file_offset = 0;
  uint32_t size = 0;

  bool allocated() const { return (flags & elf_flag_alloc) != 0; }
  bool has_file_contents() const { return type != elf_section_nobits; }
  uint64_t end() const { return uint64_t{address} + size; }
};

struct elf_symbol {
  std::string name;
  uint32_t value = 0;
};

// One entry of an allocated REL or RELA section (.rel.dyn and any other).
struct elf_relocation {
  std::string section;  // the relocation section that lists it
  uint32_t offset = 0;  // link address of the word it changes
  uint32_t type = 0;
  uint32_t symbol = 0;
};

struct elf_file {
  std::vector<uint8_t> bytes;
  std::vector<elf_section> sections;
  std::vector<elf_symbol> symbols;
  std::vector<elf_relocation> dynamic_relocations;

  const elf_section* section(const std::string& name) const;
  std::optional<uint32_t> symbol(const std::string& name) const;
};

// Parses an ELF32 little-endian ARM file (checks every table it reads against the file).
result<elf_file> parse_elf(std::vector<uint8_t> bytes);
