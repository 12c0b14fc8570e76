// The random seed table handed to the kernel.
#pragma once

#include "uefi/types.h"

EFI_STATUS install_rng_seed_table();
