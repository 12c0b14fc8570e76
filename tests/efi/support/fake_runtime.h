// Runtime services of the fake firmware: variables for GetVariable, and the record of
// SetVirtualAddressMap (how often, with which map, answered with a scripted status).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/runtime_services.h"

class fake_firmware;

struct fake_virtual_map_call {
  UINTN map_size;
  UINTN descriptor_size;
  UINT32 descriptor_version;
  std::vector<uint8_t> map;  // a copy of the map_size bytes the caller passed
  // The descriptors, read with the caller's descriptor size.
  std::vector<EFI_MEMORY_DESCRIPTOR> descriptors() const;
};

class fake_runtime {
 public:
  explicit fake_runtime(fake_firmware& firmware) : firmware_(firmware) {}

  void set_variable(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                    const std::vector<uint8_t>& data);
  void remove_variable(const std::u16string& name, const EFI_GUID& guid);

  std::vector<fake_virtual_map_call> virtual_map_calls;
  EFI_STATUS virtual_map_status = EFI_SUCCESS;

  EFI_STATUS get_variable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, void* data);
  EFI_STATUS set_virtual_address_map(UINTN map_size, UINTN descriptor_size, UINT32 version,
                                     EFI_MEMORY_DESCRIPTOR* map);

 private:
  struct variable {
    std::u16string name;
    EFI_GUID guid;
    uint32_t attributes;
    std::vector<uint8_t> data;
  };
  variable* find(const std::u16string& name, const EFI_GUID& guid);

  fake_firmware& firmware_;
  std::vector<variable> variables_;
};
