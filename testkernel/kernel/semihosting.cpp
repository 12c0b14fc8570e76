/*
 * Wraps tk_semihost in two calls, one that prints a text and one that ends the run with a status.
 */
#include "testkernel/kernel/semihosting.h"

namespace tk {
namespace {
constexpr uint32_t sys_write0 = 0x04;
constexpr uint32_t sys_exit_extended = 0x20;
constexpr uint32_t adp_stopped_application_exit = 0x20026;
}  // namespace

void write_text(const char* text) { tk_semihost(sys_write0, text); }

void exit_with_status(uint32_t status) {
  const uint32_t block[2] = {adp_stopped_application_exit, status};
  tk_semihost(sys_exit_extended, block);
  // Keeps this [[noreturn]] function from returning should the call come back.
  for (;;) {
  }
}

}  // namespace tk
