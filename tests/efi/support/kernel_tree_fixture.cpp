/*
 * Runs the install step for a test and reads the resulting memory map back through the /chosen
 * properties of the new tree. install passes the arguments on and keeps status, tree address and
 * exit flag together; exit_map then finds the buffer, size and stride in that tree and has
 * descriptors_of copy the entries out.
 */
#include "support/kernel_tree_fixture.h"

#include <cstring>

#include "efi/fdt/device_tree.h"
#include "efi/fdt/runtime_map.h"
#include "support/tree_fixtures.h"

// Puts a CR before each LF: "a\nb\n" becomes "EFI stub: a\r\nb\r\n". No line end is added when
// text has none.
std::string stub_line(const std::string& text) {
  std::string line = "EFI stub: ";
  for (char c : text) {
    if (c == '\n') line += '\r';
    line += c;
  }
  return line;
}

// This variable outlives a single test, so it is reset before each one to keep an earlier setting
// from leaking in.
kernel_tree_test::kernel_tree_test() { runtime_map_one_to_one = 0; }

install_result kernel_tree_test::install(const install_arguments& arguments) {
  install_result result = {EFI_SUCCESS, 0, false};
  result.status = install_device_tree_and_exit(fw().image_handle(), &result.new_tree, arguments.initrd_addr,
                                               arguments.initrd_size, arguments.command_line, arguments.source_tree,
                                               arguments.source_tree_size, &result.exit_called);
  return result;
}

EFI_MEMORY_DESCRIPTOR* kernel_tree_test::exit_map_buffer(const install_result& result) {
  auto start = u64_property(tree(result), "/chosen", "korva,uefi-mmap-start");
  if (!start) return nullptr;
  return pointer_to<EFI_MEMORY_DESCRIPTOR>(address32(*start));
}

std::vector<EFI_MEMORY_DESCRIPTOR> kernel_tree_test::exit_map(const install_result& result) {
  EFI_MEMORY_DESCRIPTOR* buffer = exit_map_buffer(result);
  auto size = u32_property(tree(result), "/chosen", "korva,uefi-mmap-size");
  auto stride = u32_property(tree(result), "/chosen", "korva,uefi-mmap-desc-size");
  // A missing property or a zero stride gives an empty map, which also keeps the division below
  // from dividing by zero.
  if (!buffer || !size || !stride || *stride == 0) return {};
  return descriptors_of(buffer, *size / *stride, *stride);
}

std::vector<EFI_MEMORY_DESCRIPTOR> runtime_descriptors(const std::vector<EFI_MEMORY_DESCRIPTOR>& map) {
  std::vector<EFI_MEMORY_DESCRIPTOR> runtime;
  for (const EFI_MEMORY_DESCRIPTOR& d : map)
    if (d.Attribute & EFI_MEMORY_RUNTIME) runtime.push_back(d);
  return runtime;
}

// Steps by stride but copies just the fields the structure knows: with stride 48, entries are read
// at 0, 48 and 96. The bytes must hold a full descriptor at each step.
std::vector<EFI_MEMORY_DESCRIPTOR> descriptors_of(const void* bytes, size_t count, size_t stride) {
  std::vector<EFI_MEMORY_DESCRIPTOR> descriptors(count);
  for (size_t i = 0; i < count; ++i)
    memcpy(&descriptors[i], static_cast<const uint8_t*>(bytes) + i * stride, sizeof(EFI_MEMORY_DESCRIPTOR));
  return descriptors;
}
