#include "tools/mkbootimage/image_link.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/mkbootimage/process.h"

std::vector<std::string> link_command(const link_inputs& inputs, const link_sizes& sizes,
                                      const std::string& elf_path) {
  return {inputs.linker,
          "-nostdlib",
          "-nostartfiles",
          "-T",
          inputs.linker_script,
          "-Wl,-pie",
          "-Wl,--no-dynamic-linker",
          "-Wl,-z,text",
          "-Wl,--gc-sections",
          "-Wl,--hash-style=sysv",
          "-Wl,--build-id=none",
          "-Wl,--no-warn-rwx-segments",
          "-Wl,--defsym=__payload_size=" + std::to_string(sizes.payload_size),
          "-Wl,--defsym=__stack_size=" + std::to_string(sizes.stack_size),
          "-Wl,--defsym=__heap_size=" + std::to_string(sizes.heap_size),
          // Every object of the image archive: both entry points and what they reach.
          "-Wl,--whole-archive",
          inputs.image_archive,
          "-Wl,--no-whole-archive",
          inputs.lzma_archive,
          inputs.fdt_archive,
          "-lgcc",
          "-o",
          elf_path};
}

result<elf_file> link_image(const link_inputs& inputs, const link_sizes& sizes, const std::string& elf_path) {
  for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"link script", inputs.linker_script},
                                   {"image archive", inputs.image_archive},
                                   {"liblzma archive", inputs.lzma_archive},
                                   {"libfdt archive", inputs.fdt_archive}}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
      return fail(std::string(what) + " not found: " + path + " (build the project, or name it with an option)");
  }
  auto outcome = run_process({link_command(inputs, sizes, elf_path), ""});
  if (!outcome) return fail(outcome.error());
  if (outcome->exit_status != 0) return fail("linking the image failed:\n" + outcome->error_output);
  std::ifstream in(elf_path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto elf = parse_elf(std::move(bytes));
  if (!elf) return fail("linked image " + elf_path + ": " + elf.error());
  return elf;
}
