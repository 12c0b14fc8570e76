/*
 * Checks a flattened device tree in memory and hands the properties of its /chosen node to a
 * callback. open() validates the header and records where the structure and strings blocks lie;
 * visit_chosen() then walks the structure tokens within those bounds. Both return null on success
 * and otherwise a fixed text naming the problem. The tree is read in place, so it must stay mapped
 * and unchanged while the reader or a visited property is in use.
 */
#include "testkernel/kernel/fdt_reader.h"

namespace tk {
namespace {

constexpr uint32_t fdt_magic = 0xD00DFEED;
constexpr uint32_t header_length = 40;           // version 17 header
constexpr uint32_t largest_tree = 32u << 20;      // anything bigger is taken as garbage
constexpr uint32_t deepest_node = 64;

constexpr uint32_t token_begin_node = 1;
constexpr uint32_t token_end_node = 2;
constexpr uint32_t token_property = 3;
constexpr uint32_t token_nop = 4;
constexpr uint32_t token_end = 9;

// Tokens start on 4-byte boundaries: 5 becomes 8, and 8 stays 8.
uint32_t align4(uint32_t offset) { return (offset + 3) & ~3u; }

// Length of the NUL-terminated text at offset within a block of size bytes, or -1
// when no NUL lies inside the block.
int32_t bounded_length(const uint8_t* block, uint32_t size, uint32_t offset) {
  // An offset at or past size skips the loop and gives -1 without a read.
  for (uint32_t i = offset; i < size; ++i) {
    if (block[i] == '\0') return static_cast<int32_t>(i - offset);
  }
  return -1;
}

bool is_chosen(const uint8_t* name, int32_t length) {
  static constexpr char chosen[] = "chosen";
  // The length test makes this an exact match, so "chosen@0" is refused.
  if (length != 6) return false;
  for (int32_t i = 0; i < 6; ++i) {
    if (name[i] != static_cast<uint8_t>(chosen[i])) return false;
  }
  return true;
}

}  // namespace

// Reads byte by byte, so neither the alignment of p nor the CPU's byte order matters.
uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

const char* fdt_reader::open(uint32_t address) {
  const auto* tree = reinterpret_cast<const uint8_t*>(address);
  if (address == 0) return "null address";
  // Must precede the first read, so that the 40 header bytes cannot wrap past the top of the
  // address space.
  if (address > 0xFFFFFFFFu - header_length) return "header beyond 4 GiB";
  if (load_be32(tree) != fdt_magic) return "no tree magic";
  const uint32_t total = load_be32(tree + 4);
  const uint32_t off_struct = load_be32(tree + 8);
  const uint32_t off_strings = load_be32(tree + 12);
  const uint32_t version = load_be32(tree + 20);
  const uint32_t last_compatible = load_be32(tree + 24);
  const uint32_t size_strings = load_be32(tree + 32);
  const uint32_t size_struct = load_be32(tree + 36);
  if (version < 17 || last_compatible > 17) return "unsupported version";
  if (total < header_length || total > largest_tree) return "bad total size";
  if (total > 0xFFFFFFFFu - address) return "tree beyond 4 GiB";
  if (off_struct < header_length || off_struct > total || (off_struct & 3) != 0)
    return "bad structure offset";
  // off_struct is at most total here, so the subtraction cannot wrap, whereas off_struct +
  // size_struct could.
  if (size_struct > total - off_struct) return "structure block beyond the tree";
  if (off_strings > total || size_strings > total - off_strings)
    return "strings block beyond the tree";
  // The members change only after every check has passed; a failed open() leaves the reader as it
  // was.
  base_ = tree;
  total_size_ = total;
  structure_ = tree + off_struct;
  structure_size_ = size_struct;
  strings_ = tree + off_strings;
  strings_size_ = size_strings;
  return nullptr;
}

// The walk validates as it goes, so an error can come after visit has already run and after *found
// was set. Callers must check the result before relying on either.
const char* fdt_reader::visit_chosen(fdt_property_visitor visit, void* context,
                                     bool* found) const {
  *found = false;
  if (base_ == nullptr) return "no tree";
  uint32_t pos = 0;
  uint32_t depth = 0;
  bool in_chosen = false;
  bool root_seen = false;
  // Every token takes at least 4 bytes, so the walk ends within size / 4 steps.
  while (structure_size_ >= 4 && pos <= structure_size_ - 4) {
    const uint32_t token = load_be32(structure_ + pos);
    pos += 4;
    switch (token) {
      case token_begin_node: {
        if (depth == 0 && root_seen) return "second root node";
        const int32_t length = bounded_length(structure_, structure_size_, pos);
        if (length < 0) return "unterminated node name";
        const uint8_t* name = structure_ + pos;
        // Skips the name, its NUL and the padding: the root's empty name at 4 gives align4(4 + 0 +
        // 1) = 8.
        pos = align4(pos + static_cast<uint32_t>(length) + 1);
        if (pos > structure_size_) return "node name beyond the block";
        ++depth;
        root_seen = true;
        if (depth > deepest_node) return "nodes nested too deep";
        // The root has depth 1, so depth 2 restricts the match to its direct children.
        if (depth == 2 && is_chosen(name, length)) {
          in_chosen = true;
          *found = true;
        }
        break;
      }
      case token_end_node:
        if (depth == 0) return "end of a node that was not begun";
        // Tested before the decrement, so ending a deeper node inside /chosen leaves in_chosen
        // set.
        if (depth == 2) in_chosen = false;
        --depth;
        break;
      case token_property: {
        if (depth == 0) return "property outside the root";
        // pos is at most structure_size_ after the loop's own check, so this difference cannot
        // wrap.
        if (structure_size_ - pos < 8) return "property header beyond the block";
        const uint32_t length = load_be32(structure_ + pos);
        const uint32_t name_offset = load_be32(structure_ + pos + 4);
        pos += 8;
        if (length > structure_size_ - pos) return "property value beyond the block";
        const uint8_t* value = structure_ + pos;
        pos = align4(pos + length);
        // Padding can still pass the end when the block's size is not a multiple of 4.
        if (pos > structure_size_) return "property value beyond the block";
        // The depth test leaves out properties of nodes nested within /chosen.
        if (in_chosen && depth == 2) {
          const int32_t name_length = bounded_length(strings_, strings_size_, name_offset);
          if (name_length < 0) return "property name outside the strings block";
          const fdt_property property{reinterpret_cast<const char*>(strings_ + name_offset),
                                      static_cast<size_t>(name_length), value, length};
          visit(property, context);
        }
        break;
      }
      case token_nop:
        break;
      case token_end:
        // Also refuses a structure block that ends before any root node.
        if (depth != 0 || !root_seen) return "end of the structure inside a node";
        return nullptr;
      default:
        return "unknown token";
    }
  }
  return "structure block without an end token";
}

}  // namespace tk
