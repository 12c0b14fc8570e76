// The runtime-mapping policy, read from the firmware's properties tables.
#include "efi/entry/runtime_policy.h"

#include "efi/entry/properties_table.h"
#include "efi/entry/rt_properties_table.h"
#include "efi/fdt/runtime_map.h"
#include "efi/memory/memory_services.h"
#include "efi/stub_settings.h"

void choose_runtime_mapping() {
  const auto* properties = static_cast<const EFI_PROPERTIES_TABLE*>(find_configuration_table(EFI_PROPERTIES_TABLE_GUID));
  runtime_map_one_to_one =
      properties != nullptr &&
      (properties->MemoryProtectionAttribute & EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA) != 0;

  const auto* rt_properties =
      static_cast<const EFI_RT_PROPERTIES_TABLE*>(find_configuration_table(EFI_RT_PROPERTIES_TABLE_GUID));
  const UINT32 supported =
      rt_properties != nullptr ? rt_properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_ALL : EFI_RT_SUPPORTED_ALL;
  if ((supported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) stub_settings.novamap = 1;
}
