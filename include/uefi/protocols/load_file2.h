// EFI_LOAD_FILE2_PROTOCOL.
#pragma once

#include "uefi/protocols/device_path.h"

struct EFI_LOAD_FILE2_PROTOCOL {
  // A null Buffer asks for the size, returned in BufferSize with EFI_BUFFER_TOO_SMALL.
  EFI_STATUS(EFIAPI* LoadFile)(EFI_LOAD_FILE2_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                               BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer);
};
