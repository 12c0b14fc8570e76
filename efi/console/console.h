// Console output of the EFI stub: UTF-8 text to the firmware's UTF-16 console, and
// leveled messages filtered by stub_settings.log_level.
#pragma once

#include "uefi/types.h"
#include "efi/console/levels.h"

EFI_STATUS console_write_wide(const CHAR16* string);
void console_write_utf8(const char* text);
// Prints one message in the stored form (optional level marker, then a format).
// Returns 0 when not shown, the formatted length when it fitted, -1 when cut.
int32_t log_message(const char* format, ...);
