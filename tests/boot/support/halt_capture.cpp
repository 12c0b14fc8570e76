#include "support/halt_capture.h"

#include <csetjmp>
#include <cstdlib>

#include "boot/unpack/halt.h"

namespace {
std::string captured_output;
std::jmp_buf* halt_target = nullptr;
}  // namespace

extern "C" void put_char(char c) { captured_output.push_back(c); }

// The halted call and everything it was called from (the library's frames among them)
// are abandoned: none of them has anything to undo.
extern "C" void halt_processor() {
  if (halt_target != nullptr) std::longjmp(*halt_target, 1);
  std::abort();
}

halt_outcome run_capturing(const std::function<void()>& body) {
  captured_output.clear();
  std::jmp_buf target;
  halt_target = &target;
  bool halted = true;
  if (setjmp(target) == 0) {
    body();
    halted = false;
  }
  halt_target = nullptr;
  return halt_outcome{halted, captured_output};
}
