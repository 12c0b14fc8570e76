// Files for the tool's tests: a private directory that is removed afterwards, and
// kernels with known contents.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class test_directory {
 public:
  test_directory();
  ~test_directory();
  test_directory(const test_directory&) = delete;
  test_directory& operator=(const test_directory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names of everything in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// Kernel-like bytes: runs of a few instruction words mixed with pseudo-random ones, so
// that the stream is neither trivial nor incompressible. The same seed gives the same bytes.
std::vector<uint8_t> kernel_bytes(size_t size, uint32_t seed = 1);

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_bytes(const std::string& path);
