/*
 * Builds flattened device trees with libfdt's sequential writer and reads properties back out of
 * finished trees. make_source_tree writes a tree in one pass and passes each writing call's result
 * to check, so a failed step throws instead of handing a broken tree to a test. The typed readers
 * go through property_of, which folds a missing node and a missing property into the same nullopt.
 */
#include "support/tree_fixtures.h"

#include <libfdt.h>

#include <cstring>
#include <stdexcept>

namespace {

void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + fdt_strerror(result));
}

void add_properties(void* tree, const std::vector<tree_property>& properties) {
  for (const tree_property& p : properties)
    check(fdt_property(tree, p.name.c_str(), p.value.data(), int(p.value.size())), "fdt_property");
}

}  // namespace

// The writer takes its parts in one order: reservations, then the root's properties, then
// subnodes. A root property written after /chosen would break the format.
std::vector<uint64_t> make_source_tree(const source_tree_shape& shape) {
  const size_t capacity = 64 * 1024 + shape.padding + 4096;
  std::vector<uint64_t> storage(capacity / 8);
  void* tree = storage.data();
  check(fdt_create(tree, int(capacity)), "fdt_create");
  for (unsigned i = 0; i < shape.memory_reservations; ++i)
    check(fdt_add_reservemap_entry(tree, 0x80000000ull + i * 0x100000, 0x1000), "fdt_add_reservemap_entry");
  check(fdt_finish_reservemap(tree), "fdt_finish_reservemap");
  check(fdt_begin_node(tree, ""), "fdt_begin_node");
  add_properties(tree, shape.root);
  if (shape.padding) {
    std::vector<uint8_t> padding(shape.padding, 0x5A);
    check(fdt_property(tree, "padding", padding.data(), int(padding.size())), "fdt_property");
  }
  if (shape.with_chosen) {
    check(fdt_begin_node(tree, "chosen"), "fdt_begin_node");
    add_properties(tree, shape.chosen);
    check(fdt_end_node(tree), "fdt_end_node");
  }
  check(fdt_end_node(tree), "fdt_end_node");
  check(fdt_finish(tree), "fdt_finish");
  // Rounds up to whole words, so a tree of 101 bytes takes 13 words and tree_size gives 104, not
  // the header's 101.
  storage.resize((fdt_totalsize(tree) + 7) / 8);
  return storage;
}

std::vector<uint8_t> be32(uint32_t value) {
  return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> be64(uint64_t value) {
  std::vector<uint8_t> bytes = be32(uint32_t(value >> 32));
  std::vector<uint8_t> low = be32(uint32_t(value));
  bytes.insert(bytes.end(), low.begin(), low.end());
  return bytes;
}

std::vector<uint8_t> text_value(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::optional<std::vector<uint8_t>> property_of(const void* tree, const char* path, const char* name) {
  const int node = fdt_path_offset(tree, path);
  if (node < 0) return std::nullopt;
  int length = 0;
  const auto* value = static_cast<const uint8_t*>(fdt_getprop(tree, node, name, &length));
  if (value == nullptr) return std::nullopt;
  // A property without a value gives an empty vector, which differs from nullopt.
  return std::vector<uint8_t>(value, value + length);
}

std::optional<uint64_t> u64_property(const void* tree, const char* path, const char* name) {
  auto value = property_of(tree, path, name);
  // A property of another width counts as absent: a 4-byte value gives nullopt here.
  if (!value || value->size() != 8) return std::nullopt;
  uint64_t result = 0;
  // The first byte is the most significant: a value ending in 01 02 gives 0x102.
  for (uint8_t byte : *value) result = result << 8 | byte;
  return result;
}

std::optional<uint32_t> u32_property(const void* tree, const char* path, const char* name) {
  auto value = property_of(tree, path, name);
  if (!value || value->size() != 4) return std::nullopt;
  uint32_t result = 0;
  for (uint8_t byte : *value) result = result << 8 | byte;
  return result;
}

std::vector<std::string> root_children(const void* tree) {
  std::vector<std::string> names;
  int node = 0;
  fdt_for_each_subnode(node, tree, 0) names.push_back(fdt_get_name(tree, node, nullptr));
  return names;
}
