#include "efi/memory/memory_services.h"

namespace {

// The first buffer holds 32 descriptors of the size UEFI defines;
// afterwards the buffer follows the firmware's reported sizes.
constexpr uint64_t first_buffer_size = 32 * sizeof(EFI_MEMORY_DESCRIPTOR);
// Descriptors kept free in the buffer, so that the map can be fetched again into the
// same buffer when the exit from boot services needs a fresh key.
constexpr uint64_t headroom_descriptors = 8;
// A firmware whose map keeps outgrowing the buffer is given up on after this many tries.
constexpr uint32_t attempts = 8;
constexpr uint64_t largest_buffer = 0xFFFFFFFF;

}  // namespace

EFI_STATUS fetch_memory_map(const memory_map_request& request) {
  EFI_BOOT_SERVICES* services = boot_services();
  *request.descriptor_size = sizeof(EFI_MEMORY_DESCRIPTOR);
  *request.map_size = first_buffer_size;
  *request.buffer_size = *request.map_size;
  *request.map_buffer = nullptr;
  for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
    void* buffer = nullptr;
    EFI_STATUS status = services->AllocatePool(EfiLoaderData, *request.map_size, &buffer);
    if (status != EFI_SUCCESS) return status;

    EFI_MEMORY_DESCRIPTOR* map = static_cast<EFI_MEMORY_DESCRIPTOR*>(buffer);
    UINTN key = 0;
    UINT32 version = 0;
    *request.descriptor_size = 0;
    status = services->GetMemoryMap(request.map_size, map, &key, request.descriptor_size, &version);
    if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) {
      services->FreePool(buffer);
      return status;
    }
    // A descriptor smaller than the UEFI layout, or a map claimed to be larger than the
    // buffer it was written into, cannot be read safely.
    UINTN descriptor_size = *request.descriptor_size;
    if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR) ||
        (status == EFI_SUCCESS && *request.map_size > *request.buffer_size)) {
      services->FreePool(buffer);
      return EFI_UNSUPPORTED;
    }
    if (status == EFI_SUCCESS && (*request.buffer_size - *request.map_size) / descriptor_size >= headroom_descriptors) {
      if (request.map_key) *request.map_key = key;
      if (request.descriptor_version) *request.descriptor_version = version;
      *request.map_buffer = map;
      return EFI_SUCCESS;
    }

    services->FreePool(buffer);
    uint64_t grown = uint64_t(*request.map_size) + headroom_descriptors * uint64_t(descriptor_size);
    if (grown > largest_buffer) return EFI_OUT_OF_RESOURCES;
    *request.map_size = static_cast<UINTN>(grown);
    *request.buffer_size = *request.map_size;
  }
  return EFI_BUFFER_TOO_SMALL;
}
