// EFI_RUNTIME_SERVICES: the function table in UEFI order.
#pragma once

#include "uefi/types.h"

inline constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001u;

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_UNUSED_SERVICE GetTime;
  EFI_UNUSED_SERVICE SetTime;
  EFI_UNUSED_SERVICE GetWakeupTime;
  EFI_UNUSED_SERVICE SetWakeupTime;
  // Valid only after ExitBootServices. VirtualMap holds descriptors spaced DescriptorSize apart,
  // with VirtualStart filled in by the caller.
  EFI_STATUS(EFIAPI* SetVirtualAddressMap)(UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                                           EFI_MEMORY_DESCRIPTOR* VirtualMap);
  EFI_UNUSED_SERVICE ConvertPointer;
  // DataSize takes the buffer's size in bytes and returns the variable's size, also when the call
  // fails with EFI_BUFFER_TOO_SMALL.
  EFI_STATUS(EFIAPI* GetVariable)(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32* Attributes,
                                  UINTN* DataSize, void* Data);
  EFI_UNUSED_SERVICE GetNextVariableName;
  EFI_UNUSED_SERVICE SetVariable;
  EFI_UNUSED_SERVICE GetNextHighMonotonicCount;
  EFI_UNUSED_SERVICE ResetSystem;
  EFI_UNUSED_SERVICE UpdateCapsule;
  EFI_UNUSED_SERVICE QueryCapsuleCapabilities;
  EFI_UNUSED_SERVICE QueryVariableInfo;
};

#if defined(KORVA_ARM)
// Four time slots follow the 24-byte header: 24 + 4 * 4 = 40 = 0x28.
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap) == 0x28);
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x30);
#endif
