#include "boot/unpack/halt.h"

#include "boot/unpack/emit.h"

extern "C" void halt_with_message(const char* message) {
  emit_text("\n\n");
  emit_text(message);
  emit_text("\n\n -- System halted");
  halt_processor();
}

extern "C" void fail_division_by_zero() { halt_with_message("Attempting division by 0!"); }

extern "C" void fail_buffer_overflow(const char* /*routine_name*/) {
  halt_with_message("detected buffer overflow");
}
