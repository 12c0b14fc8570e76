// The listing of an output's graphics modes ("video=efifb:list") and the pause after it.
#pragma once

#include "uefi/protocols/graphics_output.h"

void list_graphics_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* output);

// Waits up to 10 seconds for a key; when the key cannot be read, says so and waits
// the 10 seconds anyway.
void wait_after_listing();
