// The kernel command line, made from the load options of the running image.
#pragma once

#include <stdint.h>

#include "uefi/protocols/loaded_image.h"

// Converts the UTF-16 load options (LoadOptionsSize bytes, not necessarily terminated)
// up to the first 0x0000 or line feed into one NUL-terminated UTF-8 string of at most
// 1023 bytes in pool memory (EfiLoaderData), which the caller owns. A longer text is cut
// before its last unquoted ASCII white space below byte 1024, with an error message.
// Sets *line_size to the size of the buffer (text and NUL); returns null, leaving
// *line_size alone, when the pool allocation fails.
char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, int32_t* line_size);
