// Firmware memory services of the EFI stub: memory map with headroom, page allocation
// below a limit or at the first fitting place, and configuration-table lookup.
#pragma once

#include "efi/firmware.h"

struct memory_map_request {
  EFI_MEMORY_DESCRIPTOR** map_buffer;
  UINTN* map_size;
  UINTN* descriptor_size;
  UINT32* descriptor_version;  // may be null
  UINTN* map_key;              // may be null
  UINTN* buffer_size;
};

EFI_STATUS fetch_memory_map(const memory_map_request& request);
EFI_STATUS allocate_pages_below(size32 size, address32* address_out, address32 max_address);
void release_pages(size32 size, address32 address);
EFI_STATUS allocate_first_fit_above(size32 size, size32 alignment, address32* address_out, address32 min_address);
void* find_configuration_table(EFI_GUID guid);
