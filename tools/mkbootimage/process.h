// Runs a helper program (the xz tool, the cross linker) directly, without a shell.
#pragma once

#include <string>
#include <vector>

#include "tools/mkbootimage/result.h"

struct process_request {
  std::vector<std::string> arguments;  // arguments[0] is the program, searched in PATH
  std::string stdout_path;             // empty: the tool's own stdout
};

struct process_outcome {
  int exit_status = -1;  // -1 when the program ended by a signal
  std::string error_output;
};

// Starts the program, collects its standard error and waits for it. Fails only when
// the program cannot be started. XZ_OPT and XZ_DEFAULTS are removed from its
// environment, so that the caller's options alone decide what the xz tool writes.
result<process_outcome> run_process(const process_request& request);
