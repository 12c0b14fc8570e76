// The device tree that the firmware offers in its configuration table.
#include <libfdt.h>

#include "efi/console/console.h"
#include "efi/fdt/device_tree.h"

void* find_firmware_device_tree(size32* size) {
  void* tree = find_configuration_table(EFI_DTB_TABLE_GUID);
  if (tree == nullptr) return nullptr;

  if (fdt_check_header(tree) != 0) {
    log_message(LEVEL_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
    return nullptr;
  }
  *size = fdt_totalsize(tree);
  return tree;
}
