// Device trees for the EFI stub's tests: source trees built to order, and readers of
// the properties the stub writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tree_property {
  std::string name;
  std::vector<uint8_t> value;
};

struct source_tree_shape {
  bool with_chosen = false;
  std::vector<tree_property> chosen = {};  // properties of /chosen (with_chosen only)
  std::vector<tree_property> root = {};    // properties of the root node
  unsigned memory_reservations = 0;
  uint32_t padding = 0;  // bytes of an extra root property "padding", to make a tree large
};

// A packed tree in a vector (8-byte aligned data).
std::vector<uint64_t> make_source_tree(const source_tree_shape& shape);
inline uint32_t tree_size(const std::vector<uint64_t>& tree) { return uint32_t(tree.size() * 8); }

std::vector<uint8_t> be32(uint32_t value);
std::vector<uint8_t> be64(uint64_t value);
std::vector<uint8_t> text_value(const std::string& text);  // with its NUL

// Readers; nullopt when the node or property is absent.
std::optional<std::vector<uint8_t>> property_of(const void* tree, const char* path, const char* name);
std::optional<uint64_t> u64_property(const void* tree, const char* path, const char* name);
std::optional<uint32_t> u32_property(const void* tree, const char* path, const char* name);
// Names of the children of the root node, in order.
std::vector<std::string> root_children(const void* tree);
