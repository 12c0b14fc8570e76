// Virtual addresses for the runtime regions: packed upwards from runtime_virtual_base,
// each region keeping its offset inside its 64 KiB granule, 2 MiB-aligned regions of at
// least 2 MiB keeping their 2 MiB alignment.
#include "efi/fdt/runtime_map.h"

#include <string.h>

#include "efi/stub_settings.h"

uint8_t runtime_map_one_to_one = 0;

namespace {

constexpr uint64_t granule_64k = 0x10000;
constexpr uint64_t section_2m = 0x200000;

// Rounds up to a power-of-two alignment; 0 stays 0.
uint64_t round_up(uint64_t value, uint64_t alignment) { return ((value - 1) | (alignment - 1)) + 1; }

}  // namespace

bool assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, size32 map_size, size32 descriptor_size,
                                      EFI_MEMORY_DESCRIPTOR* runtime_list, uint32_t* count,
                                      size32 runtime_capacity) {
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) return false;

  bool complete = true;
  uint64_t cursor = runtime_virtual_base;
  for (size32 offset = 0; map_size - offset >= descriptor_size; offset += descriptor_size) {
    EFI_MEMORY_DESCRIPTOR* descriptor = descriptor_at(map, offset);
    if (!is_runtime_descriptor(*descriptor)) continue;

    descriptor->VirtualStart = descriptor->PhysicalStart;
    if (stub_settings.novamap) continue;

    if (!runtime_map_one_to_one) {
      const uint64_t size = descriptor->NumberOfPages * EFI_PAGE_SIZE;
      const bool keeps_section = descriptor->PhysicalStart % section_2m == 0 && size >= section_2m;
      const uint64_t base = round_up(cursor, keeps_section ? section_2m : granule_64k);
      descriptor->VirtualStart = base + descriptor->PhysicalStart % granule_64k;
      cursor = descriptor->VirtualStart + size;
    }

    // The list holds whole descriptors; one that would end past the buffer is left out.
    const size32 used = *count * descriptor_size;
    if (runtime_capacity < used || runtime_capacity - used < descriptor_size) {
      complete = false;
      continue;
    }
    memcpy(descriptor_at(runtime_list, used), descriptor, descriptor_size);
    *count += 1;
  }
  return complete;
}
