// EFI_PROPERTIES_TABLE: the firmware's statement on how its runtime images are laid out.
#pragma once

#include <stddef.h>

#include "uefi/types.h"

// Runtime images keep code and data in separate pages: map them one to one.
inline constexpr UINT64 EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA = 0x1;

struct EFI_PROPERTIES_TABLE {
  UINT32 Version;
  UINT32 Length;
  UINT64 MemoryProtectionAttribute;
};
static_assert(sizeof(EFI_PROPERTIES_TABLE) == 16);
static_assert(offsetof(EFI_PROPERTIES_TABLE, MemoryProtectionAttribute) == 8);
