// Host versions of the boot wrapper's output hook and processor stop: put_char records
// every character, and halt_processor leaves the halted call instead of spinning.
#pragma once

#include <functional>
#include <string>

struct halt_outcome {
  bool halted;         // the body ended in halt_processor
  std::string output;  // every character the body passed to put_char
};

// Runs body and records what it sends to put_char, up to its return or its halt.
halt_outcome run_capturing(const std::function<void()>& body);
