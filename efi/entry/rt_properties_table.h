// EFI_RT_PROPERTIES_TABLE: which runtime services the firmware still offers after the
// exit from boot services.
#pragma once

#include <stddef.h>

#include "uefi/types.h"

inline constexpr UINT32 EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;
// Every runtime service the table can name.
inline constexpr UINT32 EFI_RT_SUPPORTED_ALL = 0x3FFF;

struct EFI_RT_PROPERTIES_TABLE {
  UINT16 Version;
  UINT16 Length;
  UINT32 RuntimeServicesSupported;
};
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);
static_assert(offsetof(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported) == 4);
