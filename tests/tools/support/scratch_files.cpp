/*
 * Supplies the tool tests with a temporary directory, repeatable kernel contents and whole-file
 * reads and writes. A test_directory owns its directory from construction to destruction, so paths
 * taken from it are good only while the object lives. Data usually goes from kernel_bytes through
 * write_bytes to the tool, and read_bytes brings the result back.
 */
#include "tools/support/scratch_files.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

test_directory::test_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tools_tests.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

test_directory::~test_directory() {
  // The error_code overload keeps remove_all from reporting failures by exception, which would end
  // the program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> test_directory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> kernel_bytes(size_t size, uint32_t seed) {
  static const uint32_t common_words[] = {0xE1A00000, 0xE92D4010, 0xE8BD8010, 0xE59F0010, 0xE3A00000, 0xEAFFFFFE};
  std::vector<uint8_t> bytes;
  // Whole words are appended, so the loop can overshoot by up to 3 bytes: size 5 grows to 8 and is
  // then cut back.
  bytes.reserve(size + 4);
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, so about 11 words in 16 come from the common list.
    uint32_t word = (state >> 28) < 11 ? common_words[(state >> 8) % 6] : state;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  bytes.resize(size);
  return bytes;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
