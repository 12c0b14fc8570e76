// Device-tree files named by "dtb=" in the load options, read from the image's volume.
#pragma once

#include "efi/firmware.h"
#include "uefi/protocols/loaded_image.h"

EFI_STATUS load_command_line_files(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, const CHAR16* option_text,
                                   size32 option_size, address32 soft_limit, address32 hard_limit,
                                   address32* load_addr, size32* load_size);
