// EFI_RNG_PROTOCOL.
#pragma once

#include "uefi/types.h"

struct EFI_RNG_PROTOCOL {
  EFI_UNUSED_SERVICE GetInfo;
  // A null RNGAlgorithm selects the firmware's default algorithm; RNGValueLength is in bytes.
  EFI_STATUS(EFIAPI* GetRNG)(EFI_RNG_PROTOCOL* This, const EFI_GUID* RNGAlgorithm, UINTN RNGValueLength,
                             UINT8* RNGValue);
};
