// Start-of-RAM check over the boot loader's device tree. See memory_start.h.
#include "boot/memory_start/memory_start.h"

#include <libfdt.h>

namespace {

constexpr uint32_t no_region_seen = 0xFFFFFFFF;
constexpr uint32_t ram_start_alignment = 0x200000;  // 2 MiB
constexpr uint32_t cell_bytes = 4;

// Cells are big endian; read byte by byte so that no alignment is assumed.
uint32_t read_cell(const uint8_t* cell) {
  return (uint32_t{cell[0]} << 24) | (uint32_t{cell[1]} << 16) | (uint32_t{cell[2]} << 8) | cell[3];
}

// A tree is used only when its header is sound, it is 8-byte aligned as the device-tree
// library requires, and it lies wholly below 4 GiB; then every later lookup stays inside it.
bool is_usable_tree(address32 tree_address, const void* tree) {
  const auto* bytes = static_cast<const uint8_t*>(tree);
  if (read_cell(bytes) != FDT_MAGIC) return false;  // first: touch no more than 4 bytes of a non-tree
  if ((tree_address & 7) != 0) return false;
  if (fdt_check_header(tree) != 0) return false;
  return uint64_t{tree_address} + fdt_totalsize(tree) <= (uint64_t{1} << 32);
}

// "device_type" is "memory", compared within the property's length.
bool is_memory_node(const void* tree, int node) {
  int length = 0;
  const auto* value = static_cast<const char*>(fdt_getprop(tree, node, "device_type", &length));
  if (value == nullptr) return false;
  const char memory[] = "memory";
  if (length < static_cast<int>(sizeof memory)) return false;
  for (unsigned i = 0; i < sizeof memory; ++i) {
    if (value[i] != memory[i]) return false;
  }
  return true;
}

struct CellLayout {
  uint32_t address_cells;  // 1 or 2
  uint32_t size_cells;     // 1 or 2
};

// Walks the entries of one memory node's regions. Returns true when one of them holds
// the guess; otherwise lowers `lowest` to the lowest base below 4 GiB it finds.
bool scan_regions(const void* tree, int node, CellLayout layout, address32 guess, uint32_t& lowest) {
  int length = 0;
  const void* regions = fdt_getprop(tree, node, "korva,usable-memory", &length);
  if (regions == nullptr) regions = fdt_getprop(tree, node, "reg", &length);
  if (regions == nullptr || length < 0) return false;

  // Whole entries only: trailing cells, and bytes of a length that is no multiple of 4,
  // are ignored.
  const uint32_t entry_cells = layout.address_cells + layout.size_cells;
  uint32_t cells_left = static_cast<uint32_t>(length) / cell_bytes;
  const auto* cells = static_cast<const uint8_t*>(regions);
  for (; cells_left >= entry_cells; cells_left -= entry_cells, cells += entry_cells * cell_bytes) {
    const uint8_t* size_cells = cells + layout.address_cells * cell_bytes;
    uint64_t size = read_cell(size_cells);
    if (layout.size_cells == 2) size = (size << 32) | read_cell(size_cells + cell_bytes);
    if (size == 0) continue;
    if (layout.address_cells == 2 && read_cell(cells) != 0) continue;  // at or above 4 GiB
    const uint32_t base = read_cell(cells + (layout.address_cells - 1) * cell_bytes);
    if (base <= guess && uint64_t{guess} < uint64_t{base} + size) return true;
    if (base < lowest) lowest = base;
  }
  return false;
}

}  // namespace

uint32_t read_root_cell_count(const void* tree, const char* name) {
  const int root = fdt_path_offset(tree, "/");
  if (root < 0) return 1;
  int length = 0;
  const void* value = fdt_getprop(tree, root, name, &length);
  if (value == nullptr || length < static_cast<int>(cell_bytes)) return 1;
  return read_cell(static_cast<const uint8_t*>(value));
}

extern "C" address32 resolve_memory_start(address32 guess, address32 tree_address) {
  if (tree_address == 0) return guess;
  const void* tree = reinterpret_cast<const void*>(static_cast<uintptr_t>(tree_address));
  if (!is_usable_tree(tree_address, tree)) return guess;

  const CellLayout layout{read_root_cell_count(tree, "#address-cells"),
                          read_root_cell_count(tree, "#size-cells")};
  // Entries of 0 address or size cells have no base or size to check: keep the guess.
  if (layout.address_cells - 1 > 1 || layout.size_cells - 1 > 1) return guess;

  int node = fdt_next_node(tree, -1, nullptr);
  if (node < 0) return guess;
  uint32_t lowest = no_region_seen;
  for (; node >= 0; node = fdt_next_node(tree, node, nullptr)) {
    if (!is_memory_node(tree, node)) continue;
    if (scan_regions(tree, node, layout, guess, lowest)) return guess;
  }
  if (lowest == no_region_seen) return guess;
  // Rounded up to 2 MiB; a base whose rounding would pass 4 GiB keeps the guess.
  if (lowest > 0u - ram_start_alignment) return guess;
  return ((lowest - 1) | (ram_start_alignment - 1)) + 1;
}
