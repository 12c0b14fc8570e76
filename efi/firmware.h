// The firmware as the EFI stub sees it: the system table stored at entry, and the
// services and records every step reaches through it.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/guids.h"
#include "uefi/runtime_services.h"
#include "uefi/system_table.h"

// Set by uefi_image_entry before anything else.
extern EFI_SYSTEM_TABLE* system_table;

inline EFI_BOOT_SERVICES* boot_services() { return system_table->BootServices; }
inline EFI_RUNTIME_SERVICES* runtime_services() { return system_table->RuntimeServices; }

// Addresses that the stub hands to the kernel or computes on are 32-bit physical
// addresses (UEFI on 32-bit ARM identity-maps memory). In host tests the fake firmware
// keeps all its memory below 4 GiB so that the same arithmetic holds.
using address32 = uint32_t;
using size32 = uint32_t;

inline address32 address_of(const void* pointer) { return static_cast<address32>(reinterpret_cast<uintptr_t>(pointer)); }
template <typename T = void>
inline T* pointer_to(address32 address) { return reinterpret_cast<T*>(static_cast<uintptr_t>(address)); }
