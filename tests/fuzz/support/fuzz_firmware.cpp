#include "support/fuzz_firmware.h"

#include <stdlib.h>

#include "efi/firmware.h"

namespace {

EFI_STATUS EFIAPI allocate_pool(EFI_MEMORY_TYPE, UINTN size, void** buffer) {
  *buffer = malloc(size == 0 ? 1 : size);
  return *buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI free_pool(void* buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16*) { return EFI_SUCCESS; }

EFI_BOOT_SERVICES boot_services_table;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console_out;
EFI_SYSTEM_TABLE system_table_record;

}  // namespace

void install_fuzz_firmware() {
  boot_services_table.AllocatePool = allocate_pool;
  boot_services_table.FreePool = free_pool;
  console_out.OutputString = output_string;
  system_table_record.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  system_table_record.BootServices = &boot_services_table;
  system_table_record.ConOut = &console_out;
  system_table = &system_table_record;
}
