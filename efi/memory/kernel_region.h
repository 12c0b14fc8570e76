// The memory the kernel is unpacked into on a firmware boot.
#pragma once

#include "efi/firmware.h"

// Reserves a range for the kernel at a 2 MiB-aligned kernel_base + 0x3000 (reserve_addr)
// and sets the kernel address to kernel_base + 0x8000. The range is 32 MiB, or more
// when the unpacked kernel would not fit behind the kernel address. Outputs are written
// only on success.
EFI_STATUS reserve_kernel_region(address32* kernel_address, address32* reserve_addr, size32* reserve_size);
