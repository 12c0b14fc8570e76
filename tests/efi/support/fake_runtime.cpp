#include "support/fake_runtime.h"

#include <cstring>

#include "support/fake_firmware.h"

std::vector<EFI_MEMORY_DESCRIPTOR> fake_virtual_map_call::descriptors() const {
  std::vector<EFI_MEMORY_DESCRIPTOR> out;
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) return out;
  for (size_t offset = 0; offset + descriptor_size <= map.size(); offset += descriptor_size) {
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, map.data() + offset, sizeof d);
    out.push_back(d);
  }
  return out;
}

fake_runtime::variable* fake_runtime::find(const std::u16string& name, const EFI_GUID& guid) {
  for (variable& v : variables_)
    if (v.name == name && same_guid(v.guid, guid)) return &v;
  return nullptr;
}

void fake_runtime::set_variable(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                                const std::vector<uint8_t>& data) {
  if (variable* v = find(name, guid)) {
    v->attributes = attributes;
    v->data = data;
    return;
  }
  variables_.push_back({name, guid, attributes, data});
}

void fake_runtime::remove_variable(const std::u16string& name, const EFI_GUID& guid) {
  for (auto it = variables_.begin(); it != variables_.end(); ++it)
    if (it->name == name && same_guid(it->guid, guid)) {
      variables_.erase(it);
      return;
    }
}

// As the UEFI variable services answer: a buffer too small gets the needed size; the
// attributes are reported with the data and with EFI_BUFFER_TOO_SMALL.
EFI_STATUS fake_runtime::get_variable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                      void* data) {
  if (name == nullptr || guid == nullptr || size == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
  variable* v = find(name, *guid);
  if (!v) return EFI_NOT_FOUND;
  if (*size < v->data.size()) {
    *size = v->data.size();
    if (attributes) *attributes = v->attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (data == nullptr && !v->data.empty()) return EFI_INVALID_PARAMETER;
  if (!v->data.empty()) memcpy(data, v->data.data(), v->data.size());
  *size = v->data.size();
  if (attributes) *attributes = v->attributes;
  return EFI_SUCCESS;
}

EFI_STATUS fake_runtime::set_virtual_address_map(UINTN map_size, UINTN descriptor_size, UINT32 version,
                                                 EFI_MEMORY_DESCRIPTOR* map) {
  fake_virtual_map_call call{map_size, descriptor_size, version, {}};
  if (map != nullptr && map_size != 0) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(map);
    call.map.assign(bytes, bytes + map_size);
  }
  virtual_map_calls.push_back(std::move(call));
  if (virtual_map_calls.size() > 1) {
    firmware_.report_error("SetVirtualAddressMap called more than once");
    return EFI_UNSUPPORTED;
  }
  return virtual_map_status;
}
