// The EFI stub's entry: the whole firmware boot, from the firmware's call to the
// hand-over into the boot wrapper.
#pragma once

#include "uefi/system_table.h"

// Called once by the image's PE/COFF entry routine after the image's relocations have
// been applied. Returns only on failure, under boot services and with what it
// allocated released; on success it ends in uefi_handover.
extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table);
