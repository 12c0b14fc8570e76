// The firmware as the EFI stub sees it: the system table stored at entry, and the
// services and records every step reaches through it.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/guids.h"
#include "uefi/runtime_services.h"
#include "uefi/system_table.h"
#include "support/address32.h"

// Set by uefi_image_entry before anything else.
extern EFI_SYSTEM_TABLE* system_table;

inline EFI_BOOT_SERVICES* boot_services() { return system_table->BootServices; }
inline EFI_RUNTIME_SERVICES* runtime_services() { return system_table->RuntimeServices; }

