// The kernel's device tree: a copy of the source tree (or an empty tree) with the
// command line, the initial RAM disk, the system table and room for the memory map
// in /chosen.
#include "efi/fdt/new_tree.h"

#include <libfdt.h>
#include <string.h>

#include "efi/console/console.h"
#include "efi/fdt/device_tree.h"
#include "efi/fdt/tree_properties.h"

namespace {

bool start_tree(void* tree, const void* source_tree, size32 source_tree_size) {
  if (source_tree == nullptr) {
    if (fdt_create_empty_tree(tree, new_tree_buffer_size) != 0) return false;
    // An empty tree gets 64-bit addresses and sizes; these writes cannot fail in a
    // fresh 2 MiB tree.
    const int root = fdt_path_offset(tree, "/");
    const fdt32_t two = cpu_to_fdt32(2);
    fdt_setprop(tree, root, property_address_cells, &two, sizeof(two));
    fdt_setprop(tree, root, property_size_cells, &two, sizeof(two));
    return true;
  }

  if (fdt_check_header(source_tree) != 0) {
    log_message(LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
    return false;
  }
  if (source_tree_size != 0 && source_tree_size < fdt_totalsize(source_tree)) {
    log_message(LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
    return false;
  }
  return fdt_open_into(source_tree, tree, new_tree_buffer_size) == 0;
}

void delete_memory_reservations(void* tree) {
  for (int index = fdt_num_mem_rsv(tree) - 1; index >= 0; --index) fdt_del_mem_rsv(tree, index);
}

int find_or_add_chosen(void* tree) {
  const int chosen = fdt_subnode_offset(tree, 0, "chosen");
  if (chosen >= 0) return chosen;
  return fdt_add_subnode(tree, 0, "chosen");
}

bool set_u64(void* tree, int node, const char* name, uint64_t value) {
  const fdt64_t big_endian = cpu_to_fdt64(value);
  return fdt_setprop(tree, node, name, &big_endian, sizeof(big_endian)) == 0;
}

bool set_u32(void* tree, int node, const char* name, uint32_t value) {
  const fdt32_t big_endian = cpu_to_fdt32(value);
  return fdt_setprop(tree, node, name, &big_endian, sizeof(big_endian)) == 0;
}

}  // namespace

bool build_new_tree(void* tree, const void* source_tree, size32 source_tree_size, const char* command_line,
                    uint64_t initrd_addr, uint64_t initrd_size) {
  if (!start_tree(tree, source_tree, source_tree_size)) return false;

  delete_memory_reservations(tree);

  int chosen = find_or_add_chosen(tree);
  if (chosen < 0) return false;

  if (command_line != nullptr) {
    const size_t length = strlen(command_line);
    if (length != 0 && fdt_setprop(tree, chosen, property_bootargs, command_line, length + 1) != 0) return false;
  }

  if (initrd_size != 0) {
    if (!set_u64(tree, chosen, property_initrd_start, initrd_addr) ||
        !set_u64(tree, chosen, property_initrd_end, initrd_addr + initrd_size)) {
      return false;
    }
  }

  // The memory-map values exist only at the exit: write placeholders of their final
  // widths now, so that the exit callback can overwrite them without moving anything.
  chosen = fdt_subnode_offset(tree, 0, "chosen");
  if (!set_u64(tree, chosen, property_system_table, address_of(system_table)) ||
      !set_u64(tree, chosen, property_mmap_start, ~uint64_t(0)) ||
      !set_u32(tree, chosen, property_mmap_size, ~uint32_t(0)) ||
      !set_u32(tree, chosen, property_mmap_desc_size, ~uint32_t(0)) ||
      !set_u32(tree, chosen, property_mmap_desc_ver, ~uint32_t(0))) {
    return false;
  }

  fdt_pack(tree);
  return true;
}
