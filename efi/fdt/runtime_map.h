// Virtual addresses for the firmware's runtime regions, handed to SetVirtualAddressMap
// after the exit from boot services.
#pragma once

#include "efi/firmware.h"

// First virtual address handed out to a runtime region.
inline constexpr uint64_t runtime_virtual_base = 0x20000000;

// 1 when the firmware asks for its runtime regions to keep their physical addresses
// (set by the entry from the firmware's properties table), 0 otherwise.
extern uint8_t runtime_map_one_to_one;

// Gives every runtime descriptor of the map its virtual address (in place) and, unless
// novamap is set, appends a copy of it to runtime_list and counts it in *count.
// runtime_capacity is the size in bytes of the runtime_list buffer: no copy is written
// past it. Returns false when a runtime descriptor did not fit, so that the list does
// not describe every runtime region of the map.
bool assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, size32 map_size, size32 descriptor_size,
                                      EFI_MEMORY_DESCRIPTOR* runtime_list, uint32_t* count,
                                      size32 runtime_capacity);

// Walks a map with the firmware's descriptor size as the stride.
inline EFI_MEMORY_DESCRIPTOR* descriptor_at(EFI_MEMORY_DESCRIPTOR* map, size32 offset) {
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(map) + offset);
}

inline bool is_runtime_descriptor(const EFI_MEMORY_DESCRIPTOR& descriptor) {
  return (descriptor.Attribute & EFI_MEMORY_RUNTIME) != 0;
}
