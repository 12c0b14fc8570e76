// Links the boot image with the cross toolchain: the image archive (boot wrapper and
// EFI stub), liblzma, libfdt and libgcc, laid out by boot/image.ld at address 0.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mkbootimage/elf_file.h"
#include "tools/mkbootimage/result.h"

struct link_inputs {
  std::string linker;  // the cross compiler driver, which finds libgcc
  std::string linker_script;
  std::string image_archive;
  std::string lzma_archive;
  std::string fdt_archive;
};

// The sizes that the link script lays out but that only the tool knows.
struct link_sizes {
  uint32_t payload_size = 0;  // the XZ stream
  uint32_t stack_size = 0;
  uint32_t heap_size = 0;
};

// The linker's command line (without the program's output path check).
std::vector<std::string> link_command(const link_inputs& inputs, const link_sizes& sizes,
                                      const std::string& elf_path);

// Links into elf_path and parses the result.
result<elf_file> link_image(const link_inputs& inputs, const link_sizes& sizes, const std::string& elf_path);
