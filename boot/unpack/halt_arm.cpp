// The processor's side of the halt path: the discarded output, the final spin and the
// divide-by-zero hooks of the run-time library's integer division routines (32-bit
// and 64-bit). The hooks live in this object, which halt_with_message always pulls
// into the image, so that the run-time library's own versions (which signal a
// process) are never linked in their place.
#include "boot/unpack/halt.h"

// The boot wrapper has no console: its texts are dropped here.
extern "C" void put_char(char /*c*/) {}

extern "C" void halt_processor() {
  for (;;) asm volatile("" ::: "memory");
}

extern "C" [[noreturn]] int __aeabi_idiv0(int /*quotient*/) { fail_division_by_zero(); }

extern "C" [[noreturn]] long long __aeabi_ldiv0(long long /*quotient*/) {
  fail_division_by_zero();
}
