// A kernel wrapped by the tool with the build's own archive, as the tests examine it:
// the kernel, the image file and what the tool reports about the link.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mkbootimage/mkbootimage.h"
#include "tools/support/scratch_files.h"

struct wrapped_image {
  std::vector<uint8_t> kernel;
  std::vector<uint8_t> image;
  wrap_report report;

  uint32_t symbol(const std::string& name) const;
};

// Wraps kernel_bytes(size) once per size and test run.
const wrapped_image& wrapped_kernel(size_t kernel_size);
