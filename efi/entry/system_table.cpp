// The firmware's system table, stored by uefi_image_entry before anything else.
#include "efi/firmware.h"

EFI_SYSTEM_TABLE* system_table = nullptr;
