#include "efi/memory/memory_services.h"

namespace {

bool same_guid(const EFI_GUID& a, const EFI_GUID& b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof(EFI_GUID); ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace

void* find_configuration_table(EFI_GUID guid) {
  const EFI_CONFIGURATION_TABLE* entries = system_table->ConfigurationTable;
  for (UINTN i = 0; i < system_table->NumberOfTableEntries; ++i)
    if (same_guid(entries[i].VendorGuid, guid)) return entries[i].VendorTable;
  return nullptr;
}
