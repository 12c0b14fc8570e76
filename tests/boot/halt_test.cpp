// The exact bytes that the fatal-error path sends to put_char.
#include "boot/unpack/halt.h"

#include <gtest/gtest.h>

#include "support/halt_capture.h"

namespace {

TEST(Halt, EmitsTheMessageBetweenItsFramesAndStops) {
  const struct {
    const char* name;
    // A std::function lets one table hold calls that take different arguments or none.
    std::function<void()> body;
    const char* output;
  } cases[] = {
      {"halt_with_message", [] { halt_with_message("Kernel too large"); },
       "\n\nKernel too large\n\n -- System halted"},
      {"empty message", [] { halt_with_message(""); }, "\n\n\n\n -- System halted"},
      {"fail_division_by_zero", [] { fail_division_by_zero(); },
       "\n\nAttempting division by 0!\n\n -- System halted"},
      {"fail_buffer_overflow", [] { fail_buffer_overflow("strnlen"); },
       "\n\ndetected buffer overflow\n\n -- System halted"},
  };
  // The output is compared whole, so the blank lines and the lack of a newline after "System
  // halted" count too. The name given to fail_buffer_overflow is not expected in the text.
  for (const auto& c : cases) {
    const halt_outcome outcome = run_capturing(c.body);
    EXPECT_TRUE(outcome.halted) << c.name;
    EXPECT_EQ(outcome.output, c.output) << c.name;
  }
}

}  // namespace
