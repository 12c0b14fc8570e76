// The stack protector of the libraries, which are built with -fstack-protector-strong.
#include <stdint.h>

#include "boot/unpack/halt.h"

// The canary. Nothing random is available this early; the NUL, line-feed and 0xFF
// bytes at least stop a string copy that runs over a buffer from rewriting it intact.
extern "C" const uintptr_t __stack_chk_guard = 0x000A0DFFu;

// A function found its canary overwritten: its stack frame overflowed.
extern "C" [[noreturn]] void __stack_chk_fail() { fail_buffer_overflow("__stack_chk_fail"); }
