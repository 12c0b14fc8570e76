// Choosing one graphics output among the handles that carry the protocol.
#pragma once

#include "uefi/protocols/graphics_output.h"

// The first output with a usable current mode that is also the console's, else the
// first with a usable current mode; null when there is none.
EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_graphics_output(const EFI_HANDLE* handles, UINTN handle_count,
                                                     const EFI_GUID* gop_guid);
