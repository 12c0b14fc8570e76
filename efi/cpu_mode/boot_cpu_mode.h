// The boot processor-mode record and the check that the processor has the
// Long-descriptor translation table format (LPAE) that the kernel needs.
#pragma once

#include "efi/firmware.h"

// Reports the entry mode and MMU state, installs the record with the entry values and
// refuses a processor without LPAE (EFI_UNSUPPORTED). On failure nothing remains.
EFI_STATUS record_boot_cpu_mode_and_check_lpae();

// Completes the record after the exit from boot services; uses no firmware service.
// Only called after record_boot_cpu_mode_and_check_lpae succeeded.
void record_boot_cpu_mode_at_exit();
