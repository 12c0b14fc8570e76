// The boot wrapper's fatal-error path and its character output.
#pragma once

extern "C" {

// Character-output hook through which every text of the boot wrapper goes, byte by
// byte, without the terminating NUL. The image's hook discards the character.
void put_char(char c);

// Emits "\n\n", the message and "\n\n -- System halted", then stops the processor
// for good. Interrupt masks, caches and the processor mode stay as they are.
[[noreturn]] void halt_with_message(const char* message);

// Where the integer-division routines go when the divisor is 0.
[[noreturn]] void fail_division_by_zero();

// Where a length-guarded routine goes when its limit is exceeded; the name of the
// routine is not shown.
[[noreturn]] void fail_buffer_overflow(const char* routine_name);

// Last step of halt_with_message: on the processor a branch to itself, forever.
// Host tests define their own, which leaves the halted call.
[[noreturn]] void halt_processor();
}
