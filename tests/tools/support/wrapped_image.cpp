/*
 * Runs wrap_kernel on generated kernels and keeps each result in memory by kernel size, so that
 * tests asking for the same size share one run.
 */
#include "tools/support/wrapped_image.h"

#include <map>
#include <memory>
#include <stdexcept>

uint32_t wrapped_image::symbol(const std::string& name) const {
  auto value = report.elf.symbol(name);
  if (!value) throw std::runtime_error("no symbol " + name);
  return *value;
}

const wrapped_image& wrapped_kernel(size_t kernel_size) {
  static std::map<size_t, std::unique_ptr<wrapped_image>> cache;
  auto& slot = cache[kernel_size];
  // Filled only after success: if wrapping throws, the slot stays empty and the next call tries
  // again.
  if (!slot) {
    test_directory directory;
    wrap_request request;
    request.kernel_path = directory.file("kernel");
    request.output_path = directory.file("image");
    auto kernel = kernel_bytes(kernel_size);
    write_bytes(request.kernel_path, kernel);
    auto report = wrap_kernel(request);
    if (!report) throw std::runtime_error("wrapping failed: " + report.error());
    // The image is read into memory here because the directory disappears at the end of this
    // block.
    slot = std::make_unique<wrapped_image>(
        wrapped_image{std::move(kernel), read_bytes(request.output_path), std::move(report.value())});
  }
  return *slot;
}
