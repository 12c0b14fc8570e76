/*
 * Turns the bytes of an ELF file into lists of sections, named symbols and run-time relocations
 * that can be searched by name. parse_elf reads all section headers first, because section names
 * and symbol names lie in other sections that may come later in the table. It then resolves the
 * names, and last walks the symbol and relocation sections. A failed check ends the parse with an
 * error and no partial result.
 */
#include "tools/mkbootimage/elf_file.h"

#include <span>

#include "tools/mkbootimage/byte_order.h"

namespace {

constexpr uint16_t elf_machine_arm = 40;
constexpr size_t elf_header_size = 52;
constexpr size_t section_header_size = 40;
constexpr size_t symbol_size = 16;

// Subtracting after the first comparison cannot underflow, whereas offset + size could wrap. In a
// 100-byte file, offset 90 with size 10 fits and size 11 does not.
bool fits(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

result<std::string> string_at(const std::vector<uint8_t>& bytes, uint32_t table_offset, uint32_t table_size,
                              uint32_t index) {
  if (index >= table_size) return fail("ELF string index out of range");
  std::string text;
  // 64-bit arithmetic keeps offset plus size from wrapping. The scan stops at the end of the
  // table, so a string without a terminator there is an error.
  for (uint64_t i = uint64_t{table_offset} + index; i < uint64_t{table_offset} + table_size; ++i) {
    if (bytes[i] == 0) return text;
    text.push_back(static_cast<char>(bytes[i]));
  }
  return fail("ELF string not terminated");
}

}  // namespace

// The pointer refers into sections and is valid only while that vector is unchanged. The first
// match wins.
const elf_section* elf_file::section(const std::string& name) const {
  for (const auto& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// An empty optional means no such symbol, which keeps it distinct from a symbol whose value is 0.
std::optional<uint32_t> elf_file::symbol(const std::string& name) const {
  for (const auto& s : symbols) {
    if (s.name == name) return s.value;
  }
  return std::nullopt;
}

result<elf_file> parse_elf(std::vector<uint8_t> bytes) {
  // This view shares the vector's storage, so bytes must not be resized or moved from while b is
  // in use.
  std::span<const uint8_t> b(bytes);
  // The size test comes first: it makes the fixed header offsets read below, up to byte 51, valid.
  if (bytes.size() < elf_header_size || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
    return fail("not an ELF file");
  if (b[4] != 1 || b[5] != 1) return fail("not a 32-bit little-endian ELF file");
  if (read_u16(b, 18) != elf_machine_arm) return fail("not an ARM ELF file");
  uint32_t section_table = read_u32(b, 32);
  uint16_t entry_size = read_u16(b, 46);
  uint16_t count = read_u16(b, 48);
  uint16_t names_index = read_u16(b, 50);
  // A file with no sections fails here too, since any names_index is >= 0.
  if (entry_size != section_header_size || !fits(bytes, section_table, uint64_t{count} * entry_size) ||
      names_index >= count)
    return fail("bad ELF section table");

  struct raw_section {
    elf_section parsed;
    uint32_t name_index, link, entry_size;
  };
  std::vector<raw_section> raw;
  for (uint16_t i = 0; i < count; ++i) {
    size_t at = section_table + size_t{i} * entry_size;
    raw_section s{};
    s.name_index = read_u32(b, at);
    s.parsed.type = read_u32(b, at + 4);
    s.parsed.flags = read_u32(b, at + 8);
    s.parsed.address = read_u32(b, at + 12);
    s.parsed.file_offset = read_u32(b, at + 16);
    s.parsed.size = read_u32(b, at + 20);
    s.link = read_u32(b, at + 24);
    s.entry_size = read_u32(b, at + 36);
    // Zero-initialised sections have a size but no bytes in the file, and type 0 marks an unused
    // entry, so neither is held to the file's length.
    if (s.parsed.type != elf_section_nobits && s.parsed.type != 0 &&
        !fits(bytes, s.parsed.file_offset, s.parsed.size))
      return fail("ELF section lies outside the file");
    raw.push_back(s);
  }
  const elf_section& names = raw[names_index].parsed;
  elf_file file;
  for (auto& s : raw) {
    auto name = string_at(bytes, names.file_offset, names.size, s.name_index);
    if (!name) return fail(name.error());
    s.parsed.name = name.value();
    file.sections.push_back(s.parsed);
  }

  for (const auto& s : raw) {
    if (s.parsed.type == elf_section_symtab) {
      if (s.link >= count || s.entry_size != symbol_size) return fail("bad ELF symbol table");
      const elf_section& strings = raw[s.link].parsed;
      for (uint32_t at = s.parsed.file_offset; at + symbol_size <= s.parsed.file_offset + s.parsed.size;
           at += symbol_size) {
        auto name = string_at(bytes, strings.file_offset, strings.size, read_u32(b, at));
        if (!name) return fail(name.error());
        // Nameless symbols are dropped, among them the null entry that opens an ELF symbol table.
        if (!name.value().empty()) file.symbols.push_back({name.value(), read_u32(b, at + 4)});
      }
    }
    // Relocation sections that are not allocated are not loaded with the image, so start-up code
    // has nothing to apply from them.
    if ((s.parsed.type == elf_section_rel || s.parsed.type == elf_section_rela) && s.parsed.allocated()) {
      // A REL entry is two words, offset and info; RELA adds an addend, which is stepped over and
      // not kept.
      uint32_t step = s.parsed.type == elf_section_rel ? 8 : 12;
      if (s.parsed.size % step != 0) return fail("bad ELF relocation section " + s.parsed.name);
      for (uint32_t at = s.parsed.file_offset; at < s.parsed.file_offset + s.parsed.size; at += step) {
        uint32_t info = read_u32(b, at + 4);
        // The low byte of info is the type and the rest the symbol index: 0x216 gives type 0x16
        // (22) and symbol 2.
        file.dynamic_relocations.push_back({s.parsed.name, read_u32(b, at), info & 0xFF, info >> 8});
      }
    }
  }
  // Comes last because all reads above go through the view of this vector.
  file.bytes = std::move(bytes);
  return file;
}
