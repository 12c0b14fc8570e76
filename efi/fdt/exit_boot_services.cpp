// Leaving boot services with one retry for a stale map key.
#include "efi/fdt/exit_boot_services.h"

#include <libfdt.h>

#include "efi/fdt/runtime_map.h"
#include "efi/fdt/tree_properties.h"
#include "efi/pci/bridge_dma.h"
#include "efi/stub_settings.h"

EFI_STATUS exit_boot_services_with_retry(EFI_HANDLE image_handle, const memory_map_request& request, void* context,
                                         exit_callback callback, bool* exit_called) {
  *exit_called = false;
  if (stub_settings.disable_early_pci_dma) stop_pci_bridge_dma();

  EFI_STATUS status = fetch_memory_map(request);
  if (status != EFI_SUCCESS) return status;

  status = callback(request, context);
  if (status != EFI_SUCCESS) {
    boot_services()->FreePool(*request.map_buffer);
    return status;
  }

  *exit_called = true;
  status = boot_services()->ExitBootServices(image_handle, *request.map_key);
  if (status != EFI_INVALID_PARAMETER) return status;

  // The map changed since it was taken: fetch it again into the same buffer (nothing
  // may be allocated any more) and try once more.
  *request.map_size = *request.buffer_size;
  status = boot_services()->GetMemoryMap(request.map_size, *request.map_buffer, request.map_key,
                                         request.descriptor_size, request.descriptor_version);
  if (status != EFI_SUCCESS) return status;

  status = callback(request, context);
  if (status != EFI_SUCCESS) return status;

  return boot_services()->ExitBootServices(image_handle, *request.map_key);
}

EFI_STATUS on_exit_boot_services(const memory_map_request& request, void* context) {
  auto& exit = *static_cast<exit_context*>(context);
  EFI_MEMORY_DESCRIPTOR* map = *request.map_buffer;
  const size32 map_size = static_cast<size32>(*request.map_size);
  const size32 descriptor_size = static_cast<size32>(*request.descriptor_size);

  // The firmware's sizes are walked below: a map that overruns its buffer or a stride
  // shorter than a descriptor ends the exit attempt.
  if (*request.map_size > *request.buffer_size || descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return EFI_LOAD_ERROR;
  }

  *exit.runtime_count = 0;
  exit.runtime_list_complete = assign_runtime_virtual_addresses(map, map_size, descriptor_size, exit.runtime_list,
                                                                exit.runtime_count, exit.runtime_capacity);

  const int chosen = fdt_path_offset(exit.new_tree, "/chosen");
  if (chosen < 0) return EFI_LOAD_ERROR;

  const fdt64_t map_start = cpu_to_fdt64(address_of(map));
  const fdt32_t size_value = cpu_to_fdt32(map_size);
  const fdt32_t descriptor_size_value = cpu_to_fdt32(descriptor_size);
  const fdt32_t descriptor_version_value = cpu_to_fdt32(*request.descriptor_version);
  if (fdt_setprop_inplace(exit.new_tree, chosen, property_mmap_start, &map_start, sizeof(map_start)) != 0 ||
      fdt_setprop_inplace(exit.new_tree, chosen, property_mmap_size, &size_value, sizeof(size_value)) != 0 ||
      fdt_setprop_inplace(exit.new_tree, chosen, property_mmap_desc_size, &descriptor_size_value,
                          sizeof(descriptor_size_value)) != 0 ||
      fdt_setprop_inplace(exit.new_tree, chosen, property_mmap_desc_ver, &descriptor_version_value,
                          sizeof(descriptor_version_value)) != 0) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}
