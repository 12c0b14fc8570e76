// Semihosting calls of the test kernel: its only output and its way to end the run.
#pragma once

#include <stdint.h>

extern "C" uint32_t tk_semihost(uint32_t operation, const void* argument);

namespace tk {

// Prints a NUL-terminated text (SYS_WRITE0).
void write_text(const char* text);
// Ends the emulation with the given exit status (SYS_EXIT_EXTENDED).
[[noreturn]] void exit_with_status(uint32_t status);

}  // namespace tk
