// Writing the image so that a failure never leaves a partial file behind: the bytes go
// to a temporary file in the output's directory, which is renamed over the output.
#pragma once

#include <stdint.h>

#include <span>
#include <string>

#include "tools/mkbootimage/result.h"

// Checks that a file can be created in the output's directory before any work is done.
result<done> check_output_writable(const std::string& path);

result<done> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes);

// A private directory for intermediate files, removed with everything in it.
class scratch_directory {
 public:
  static result<scratch_directory> create();
  scratch_directory(scratch_directory&& other) noexcept;
  scratch_directory& operator=(scratch_directory&&) = delete;
  ~scratch_directory();
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  explicit scratch_directory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};
