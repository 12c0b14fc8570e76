// Where the initial RAM disk may lie: at most 512 MiB above the start of the kernel
// address's 4 MiB block.
#pragma once

#include "efi/firmware.h"

// Highest address the RAM disk may occupy; saturates at the top of the 32-bit address
// space instead of wrapping below the kernel.
address32 initrd_ceiling(address32 kernel_address);
