// Placeholder for the EFI stub's boot sequence: the PE/COFF entry reaches this function
// (after efi_pe_entry has corrected the image's relocated words); until the stub lands
// it declines to boot.
#include "uefi/system_table.h"
#include "uefi/types.h"

extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_UNSUPPORTED; }
