// Choosing the target mode of the chosen output from graphics_request.
#pragma once

#include "uefi/protocols/graphics_output.h"

// The mode to set; the current mode when the request is kept (and for a listing,
// which is printed here, followed by the key wait).
uint32_t choose_target_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output);
