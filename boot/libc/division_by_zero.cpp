// Divide-by-zero hooks of the run-time library's integer division routines (the 32-bit
// and the 64-bit ones). They are defined here so that the run-time library's own
// versions, which signal a process, are never linked.
#include <stdint.h>

#include "boot/unpack/halt.h"

extern "C" [[noreturn]] int __aeabi_idiv0(int /*quotient*/) { fail_division_by_zero(); }

extern "C" [[noreturn]] long long __aeabi_ldiv0(long long /*quotient*/) {
  fail_division_by_zero();
}
