// The last step under boot services: build the kernel's tree, take the final memory
// map into it, leave boot services and give the firmware its virtual address map.
#include <libfdt.h>

#include "efi/console/console.h"
#include "efi/fdt/device_tree.h"
#include "efi/fdt/exit_boot_services.h"
#include "efi/fdt/new_tree.h"
#include "efi/fdt/runtime_map.h"
#include "efi/stub_settings.h"

namespace {

constexpr address32 new_tree_ceiling = 0xFFFFFFFF;

// The firmware keeps its physical addresses for the runtime regions.
void clear_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, size32 map_size, size32 descriptor_size) {
  for (size32 offset = 0; map_size - offset >= descriptor_size; offset += descriptor_size) {
    EFI_MEMORY_DESCRIPTOR* descriptor = descriptor_at(map, offset);
    if (is_runtime_descriptor(*descriptor)) descriptor->VirtualStart = 0;
  }
}

}  // namespace

EFI_STATUS install_device_tree_and_exit(EFI_HANDLE image_handle, address32* new_tree, uint64_t initrd_addr,
                                        uint64_t initrd_size, const char* command_line, const void* source_tree,
                                        size32 source_tree_size, bool* exit_called) {
  EFI_MEMORY_DESCRIPTOR* runtime_list = nullptr;
  EFI_MEMORY_DESCRIPTOR* exit_map = nullptr;
  UINTN map_size = 0;
  UINTN descriptor_size = 0;
  UINT32 descriptor_version = 0;
  UINTN map_key = 0;
  UINTN buffer_size = 0;
  memory_map_request request = {&runtime_list, &map_size, &descriptor_size, &descriptor_version, &map_key,
                                &buffer_size};

  // The runtime list is sized by a map fetch, before the exit map exists: at the exit
  // nothing may be allocated any more.
  EFI_STATUS status = fetch_memory_map(request);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
    return status;
  }
  const size32 runtime_capacity = static_cast<size32>(buffer_size);

  log_message(LEVEL_INFO "Exiting boot services...\n");
  request.map_buffer = &exit_map;

  status = allocate_pages_below(new_tree_buffer_size, new_tree, new_tree_ceiling);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
    boot_services()->FreePool(runtime_list);
    return EFI_LOAD_ERROR;
  }
  void* tree = pointer_to(*new_tree);

  if (!build_new_tree(tree, source_tree, source_tree_size, command_line, initrd_addr, initrd_size)) {
    log_message(LEVEL_ERROR "ERROR: Unable to construct new device tree.\n");
    release_pages(new_tree_buffer_size, *new_tree);
    boot_services()->FreePool(runtime_list);
    return EFI_LOAD_ERROR;
  }

  uint32_t runtime_count = 0;
  exit_context context = {runtime_list, &runtime_count, tree, runtime_capacity, true};
  status = exit_boot_services_with_retry(image_handle, request, &context, on_exit_boot_services, exit_called);
  if (status != EFI_SUCCESS) {
    // Once ExitBootServices has been called the firmware may have shut its services
    // down: nothing is printed or released then.
    if (*exit_called) return EFI_LOAD_ERROR;
    log_message(LEVEL_ERROR "ERROR: Exit boot services failed.\n");
    release_pages(new_tree_buffer_size, *new_tree);
    boot_services()->FreePool(runtime_list);
    return EFI_LOAD_ERROR;
  }

  if (stub_settings.novamap) return EFI_SUCCESS;

  // A list that could not hold every runtime region is not handed to the firmware: the
  // regions then keep their physical addresses, as after a refused map.
  if (context.runtime_list_complete &&
      runtime_services()->SetVirtualAddressMap(runtime_count * descriptor_size, descriptor_size, descriptor_version,
                                               runtime_list) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  clear_runtime_virtual_addresses(exit_map, static_cast<size32>(map_size), static_cast<size32>(descriptor_size));
  return EFI_SUCCESS;
}
