#include "efi/firmware.h"

EFI_SYSTEM_TABLE* system_table = nullptr;
