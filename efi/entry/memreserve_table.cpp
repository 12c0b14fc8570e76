// The empty memory-reservation record.
#include "efi/entry/memreserve_table.h"

#include "efi/console/console.h"
#include "efi/firmware.h"

void install_memreserve_table() {
  void* pool = nullptr;
  if (boot_services()->AllocatePool(EfiLoaderData, sizeof(memreserve_record), &pool) != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to allocate memreserve entry!\n");
    return;
  }
  auto* record = static_cast<memreserve_record*>(pool);
  record->size = 0;
  record->count = 0;
  record->next = 0;

  if (boot_services()->InstallConfigurationTable(&KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID, record) != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to install memreserve config table!\n");
    // Nothing refers to the record: give it back.
    boot_services()->FreePool(record);
  }
}
