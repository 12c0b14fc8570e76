// The image tool: wraps a kernel into a boot image, or inspects an image.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/mkbootimage/elf_file.h"
#include "tools/mkbootimage/image_facts.h"
#include "tools/mkbootimage/result.h"

// The programs and inputs of the link; the defaults are the build's own, fixed when the
// project is configured.
struct tool_paths {
  std::string linker;
  std::string linker_script;
  std::string image_archive;
  std::string lzma_archive;
  std::string fdt_archive;
  std::string xz;

  static tool_paths defaults();
};

struct wrap_request {
  std::string kernel_path;
  std::string output_path;
  tool_paths paths = tool_paths::defaults();
};

struct wrap_report {
  image_facts facts;
  elf_file elf;  // the linked image the file was made from
};

// Compresses the kernel, links and writes the image. On failure nothing is left at the
// output path (an existing file there stays as it was).
result<wrap_report> wrap_kernel(const wrap_request& request);

// The command line: arguments without the program name. Returns the exit status.
int run_mkbootimage(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
