// A small reader for the 32-bit little-endian ARM ELF files of the ARM build: an object
// file or a linked image. Enough to find a symbol, read the words behind it and tell
// where a branch instruction in them goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ArmElf {
 public:
  // Reads the file; ok() is false when it is missing or not a 32-bit ARM ELF file.
  explicit ArmElf(const std::string& path);
  bool ok() const { return ok_; }

  struct Symbol {
    std::string name;
    uint32_t value = 0;   // offset in its section (object file) or address (linked)
    uint16_t section = 0;
  };
  std::optional<Symbol> symbol(const std::string& name) const;

  // The little-endian word at byte `offset` from `where`.
  uint32_t word_at(const Symbol& where, uint32_t offset) const;

  // The name of the symbol that the instruction at `offset` from `where` branches to:
  // from its relocation in an object file, or from the branch's own offset in a linked
  // file. Empty when the word is no branch or its target has no symbol.
  std::string branch_target(const Symbol& where, uint32_t offset) const;

 private:
  struct Section {
    uint32_t type, flags, address, offset, size, link, info;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
  bool relocatable_ = false;
  bool ok_ = false;
  uint32_t read32(uint32_t offset) const;
  uint16_t read16(uint32_t offset) const;
  uint32_t file_offset(const Symbol& where, uint32_t offset) const;
};
