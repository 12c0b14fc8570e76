// A small reader of a flattened device tree for the test kernel's report. It trusts
// nothing in the tree: every offset and length is checked against the header's bounds
// before it is read, and a bad tree gives an error text, never a read outside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tk {

struct fdt_property {
  const char* name;
  size_t name_length;
  const uint8_t* value;
  uint32_t length;
};

using fdt_property_visitor = void (*)(const fdt_property& property, void* context);

class fdt_reader {
 public:
  // Checks the header of the tree at address. Returns nullptr when it is usable,
  // otherwise a short error text.
  const char* open(uint32_t address);

  uint32_t total_size() const { return total_size_; }

  // Walks the whole structure block and calls visit for each property of the node
  // /chosen, in tree order. Returns nullptr, or an error text for a malformed block
  // (properties before the fault have been visited). found tells whether /chosen exists.
  const char* visit_chosen(fdt_property_visitor visit, void* context, bool* found) const;

 private:
  const uint8_t* base_ = nullptr;
  uint32_t total_size_ = 0;
  const uint8_t* structure_ = nullptr;
  uint32_t structure_size_ = 0;
  const uint8_t* strings_ = nullptr;
  uint32_t strings_size_ = 0;
};

// Reads a big-endian 32-bit value byte by byte (no alignment needed).
uint32_t load_be32(const uint8_t* p);

}  // namespace tk
