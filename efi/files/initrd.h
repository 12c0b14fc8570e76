// The initial RAM disk offered through the load-file protocol on a vendor media path.
#pragma once

#include "efi/firmware.h"

EFI_STATUS load_initrd_from_media_path(address32* initrd_addr, size32* initrd_size, address32 ceiling);
