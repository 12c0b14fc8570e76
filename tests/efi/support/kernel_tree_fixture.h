// Fixture for the tests of the kernel's device tree and the exit from boot services:
// runs install_device_tree_and_exit against the fake firmware and reads what it left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efi/firmware.h"
#include "support/efi_stub_test.h"

// A console line as log_message prints a leveled message: prefix, text, CR LF.
std::string stub_line(const std::string& text);

struct install_result {
  EFI_STATUS status;
  address32 new_tree;
  bool exit_called;
};

struct install_arguments {
  const void* source_tree = nullptr;
  size32 source_tree_size = 0;
  const char* command_line = nullptr;
  uint64_t initrd_addr = 0;
  uint64_t initrd_size = 0;
};

class kernel_tree_test : public efi_stub_test {
 protected:
  kernel_tree_test();
  install_result install(const install_arguments& arguments = {});

  void* tree(const install_result& result) { return pointer_to(result.new_tree); }
  // The memory map that /chosen describes, as descriptors (stride from the tree).
  std::vector<EFI_MEMORY_DESCRIPTOR> exit_map(const install_result& result);
  // Where /chosen says the exit map lies.
  EFI_MEMORY_DESCRIPTOR* exit_map_buffer(const install_result& result);
};

// Runtime descriptors of a map, in map order.
std::vector<EFI_MEMORY_DESCRIPTOR> runtime_descriptors(const std::vector<EFI_MEMORY_DESCRIPTOR>& map);
// Reads count descriptors of stride size from bytes.
std::vector<EFI_MEMORY_DESCRIPTOR> descriptors_of(const void* bytes, size_t count, size_t stride);
