// The options of the kernel command line that steer the EFI stub.
#pragma once

#include "uefi/types.h"

// Applies the options among the first 1023 bytes of line to stub_settings and
// graphics_request; the line itself is not changed. Returns EFI_SUCCESS (also for a
// null line) or the status of the failed allocation of the working copy.
EFI_STATUS parse_boot_options(const char* line);
