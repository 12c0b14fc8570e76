/*
 * Loads a whole ELF file into memory and answers questions about its symbols and branches from
 * those bytes. The constructor checks the header, then collects the section table and, through it,
 * the symbols; ok_ is set only at the end, so any early return leaves the object not ok. Lookups
 * start with symbol(), whose result is passed on to word_at and branch_target. Reads go through
 * read32 and read16, which give 0 beyond the end of the file.
 */
#include "support/arm_elf.h"

#include <fstream>
#include <iterator>

namespace {
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_rel = 9;
constexpr uint16_t et_rel = 1;
constexpr uint16_t em_arm = 40;
constexpr uint32_t r_arm_pc24 = 1;
constexpr uint32_t r_arm_call = 28;
constexpr uint32_t r_arm_jump24 = 29;
}  // namespace

ArmElf::ArmElf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (bytes_.size() < 52 || bytes_[0] != 0x7F || bytes_[1] != 'E' || bytes_[2] != 'L' || bytes_[3] != 'F' ||
      bytes_[4] != 1 /* 32-bit */ || bytes_[5] != 1 /* little endian */ || read16(18) != em_arm) {
    return;
  }
  relocatable_ = read16(16) == et_rel;
  const uint32_t shoff = read32(32);
  const uint16_t shentsize = read16(46), shnum = read16(48);
  // The sum is formed in 64 bits, so a large table offset cannot wrap around and pass the check.
  if (uint64_t{shoff} + uint64_t{shentsize} * shnum > bytes_.size()) return;
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint32_t h = shoff + i * shentsize;
    sections_.push_back({read32(h + 4), read32(h + 8), read32(h + 12), read32(h + 16), read32(h + 20),
                         read32(h + 24), read32(h + 28)});
  }
  for (const Section& s : sections_) {
    if (s.type != sht_symtab || s.link >= sections_.size()) continue;
    const Section& names = sections_[s.link];
    // An ELF32 symbol entry is 16 bytes. Unnamed entries are kept as well, so that a position in
    // symbols_ equals the symbol index that relocations carry.
    for (uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
      Symbol symbol;
      for (uint32_t c = names.offset + read32(at); c < bytes_.size() && bytes_[c] != 0; ++c) {
        symbol.name.push_back(static_cast<char>(bytes_[c]));
      }
      symbol.value = read32(at + 4);
      symbol.section = read16(at + 14);
      symbols_.push_back(symbol);
    }
  }
  ok_ = !symbols_.empty();
}

uint32_t ArmElf::read32(uint32_t offset) const {
  if (uint64_t{offset} + 4 > bytes_.size()) return 0;
  // The top byte is widened first: as a promoted int, a byte of 0x80 or more shifted by 24 would
  // reach the sign bit.
  return bytes_[offset] | (bytes_[offset + 1] << 8) | (bytes_[offset + 2] << 16) | (uint32_t{bytes_[offset + 3]} << 24);
}

uint16_t ArmElf::read16(uint32_t offset) const {
  if (uint64_t{offset} + 2 > bytes_.size()) return 0;
  return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::optional<ArmElf::Symbol> ArmElf::symbol(const std::string& name) const {
  for (const Symbol& s : symbols_) {
    // Section 0 marks an undefined symbol, and reserved indexes such as that of absolute symbols
    // lie beyond the table. Refusing both keeps the indexing in file_offset within sections_.
    if (s.name == name && s.section != 0 && s.section < sections_.size()) return s;
  }
  return std::nullopt;
}

uint32_t ArmElf::file_offset(const Symbol& where, uint32_t offset) const {
  const Section& s = sections_[where.section];
  // In a linked file, a symbol at 0x8010 in a section at address 0x8000 and file offset 0x1000
  // gives 0x1010.
  return s.offset + (relocatable_ ? where.value : where.value - s.address) + offset;
}

uint32_t ArmElf::word_at(const Symbol& where, uint32_t offset) const { return read32(file_offset(where, offset)); }

std::string ArmElf::branch_target(const Symbol& where, uint32_t offset) const {
  const uint32_t word = word_at(where, offset);
  if ((word & 0x0E000000) != 0x0A000000) return {};  // not B or BL
  if (relocatable_) {
    const uint32_t place = where.value + offset;
    for (const Section& s : sections_) {
      // For a relocation section, info names the section it patches. If no entry fits the place,
      // the branch was already resolved and is decoded below.
      if (s.type != sht_rel || s.info != where.section || s.link >= sections_.size()) continue;
      for (uint32_t at = s.offset; at + 8 <= s.offset + s.size; at += 8) {
        const uint32_t info = read32(at + 4), type = info & 0xFF;
        if (read32(at) != place || (type != r_arm_jump24 && type != r_arm_call && type != r_arm_pc24)) continue;
        const uint32_t index = info >> 8;
        if (index >= symbols_.size()) return {};
        return symbols_[index].name;
      }
    }
  }
  // Resolved in place: the target is the instruction's address + 8 + the offset.
  const int32_t displacement = static_cast<int32_t>(word << 8) >> 6;
  // The shifts above sign-extend the 24-bit field and multiply it by 4. The word 0xEB000002 at
  // 0x8000 gives 8 and the target 0x8010; 0xEBFFFFFE gives -8, a branch to itself.
  const uint32_t target = where.value + offset + 8 + static_cast<uint32_t>(displacement);
  for (const Symbol& s : symbols_) {
    // Names starting with $ are mapping symbols such as $a, which can share an address with a
    // function.
    if (s.section == where.section && s.value == target && !s.name.empty() && s.name[0] != '$') return s.name;
  }
  return {};
}
