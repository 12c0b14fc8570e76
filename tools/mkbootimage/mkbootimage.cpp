#include "tools/mkbootimage/mkbootimage.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>

#include "boot/image_layout.h"
#include "tools/mkbootimage/image_builder.h"
#include "tools/mkbootimage/image_check.h"
#include "tools/mkbootimage/image_link.h"
#include "tools/mkbootimage/output_file.h"
#include "tools/mkbootimage/relocation_check.h"
#include "tools/mkbootimage/xz_stream.h"

#ifndef KORVA_DEFAULT_LINKER
#define KORVA_DEFAULT_LINKER "arm-linux-gnueabi-gcc"
#endif
#ifndef KORVA_DEFAULT_LINKER_SCRIPT
#define KORVA_DEFAULT_LINKER_SCRIPT "boot/image.ld"
#endif
#ifndef KORVA_DEFAULT_IMAGE_ARCHIVE
#define KORVA_DEFAULT_IMAGE_ARCHIVE "build/arm/libkorva_image.a"
#endif
#ifndef KORVA_DEFAULT_LZMA_ARCHIVE
#define KORVA_DEFAULT_LZMA_ARCHIVE "third_party/armel/usr/lib/arm-linux-gnueabi/liblzma.a"
#endif
#ifndef KORVA_DEFAULT_FDT_ARCHIVE
#define KORVA_DEFAULT_FDT_ARCHIVE "third_party/armel/usr/lib/arm-linux-gnueabi/libfdt.a"
#endif
#ifndef KORVA_DEFAULT_XZ
#define KORVA_DEFAULT_XZ "xz"
#endif

tool_paths tool_paths::defaults() {
  return {KORVA_DEFAULT_LINKER,      KORVA_DEFAULT_LINKER_SCRIPT, KORVA_DEFAULT_IMAGE_ARCHIVE,
          KORVA_DEFAULT_LZMA_ARCHIVE, KORVA_DEFAULT_FDT_ARCHIVE,   KORVA_DEFAULT_XZ};
}

namespace {

result<uint64_t> kernel_size_of(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return fail("cannot read kernel " + path + ": " + strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("kernel " + path + " is not a regular file");
  FILE* probe = fopen(path.c_str(), "rb");
  if (probe == nullptr) return fail("cannot read kernel " + path + ": " + strerror(errno));
  fclose(probe);
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size == 0) return fail("kernel " + path + " is empty");
  if (size > 0xFFFFFFFFull)
    return fail("kernel " + path + " is " + std::to_string(size) +
                " bytes: over 4 GiB, more than the image's 32-bit size word can hold");
  return size;
}

result<done> check_stream(const std::vector<uint8_t>& stream, uint64_t kernel_size, uint32_t dictionary) {
  auto properties = read_stream_ending_at(stream);
  if (!properties) return fail("xz wrote an unreadable stream: " + properties.error());
  const stream_properties& p = properties.value();
  if (p.stream_size != stream.size() || p.check != xz_check_crc32 || p.block_count != 1 ||
      p.filters != std::vector<uint64_t>{xz_filter_arm, xz_filter_lzma2} || p.dictionary != dictionary ||
      p.uncompressed_size != kernel_size)
    return fail("xz wrote a stream other than the one asked for (one block, CRC32, BCJ ARM + LZMA2, dictionary " +
                std::to_string(dictionary) + ")");
  return done{};
}

std::string percent(uint64_t part, uint64_t whole) {
  char text[32];
  snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

std::string mib(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

void print_summary(std::ostream& out, const std::string& output, const image_facts& f) {
  char line[200];
  out << "mkbootimage: wrote " << output << "\n";
  snprintf(line, sizeof line, "  kernel       %u bytes\n", f.kernel_size);
  out << line;
  snprintf(line, sizeof line, "  compressed   %u bytes (%s of the kernel)\n", f.payload_size,
           percent(f.payload_size, f.kernel_size).c_str());
  out << line;
  snprintf(line, sizeof line, "  dictionary   %u bytes (%s)\n", f.dictionary, mib(f.dictionary).c_str());
  out << line;
  snprintf(line, sizeof line, "  heap         %u bytes (dictionary + %u)\n", f.heap_size,
           f.heap_size - f.dictionary);
  out << line;
  snprintf(line, sizeof line, "  image        %u bytes in the file, %u bytes in memory (SizeOfImage)\n",
           f.file_size, f.size_of_image());
  out << line;
}

constexpr const char* usage_text =
    "usage: mkbootimage --kernel KERNEL --output IMAGE [link options]\n"
    "       mkbootimage --inspect IMAGE\n"
    "Wraps KERNEL into a boot image that a boot loader or UEFI firmware starts, or\n"
    "prints every field of IMAGE and checks it.\n"
    "link options (defaults: this build's own):\n"
    "  --linker PROGRAM       ARM cross compiler driver used to link\n"
    "  --linker-script FILE   the image's link script\n"
    "  --archive FILE         ARM archive of the boot wrapper and EFI stub\n"
    "  --lzma FILE            ARM liblzma.a\n"
    "  --fdt FILE             ARM libfdt.a\n"
    "  --xz PROGRAM           the xz tool\n";

int inspect_command(const std::string& path, std::ostream& out, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "mkbootimage: cannot read " << path << ": " << strerror(errno) << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  inspection report = inspect_image(bytes);
  if (report.recognised) {
    out << path << ": " << bytes.size() << " bytes\n";
    for (const auto& line : report.lines) out << line << "\n";
  }
  for (const auto& problem : report.problems) err << "mkbootimage: " << path << ": " << problem << "\n";
  if (!report.ok()) return 1;
  out << "consistent: yes\n";
  return 0;
}

}  // namespace

result<wrap_report> wrap_kernel(const wrap_request& request) {
  auto kernel_size = kernel_size_of(request.kernel_path);
  if (!kernel_size) return fail(kernel_size.error());
  auto writable = check_output_writable(request.output_path);
  if (!writable) return fail(writable.error());

  payload_plan plan;
  plan.kernel_size = static_cast<uint32_t>(kernel_size.value());
  plan.dictionary = choose_dictionary(kernel_size.value());
  plan.heap_size = heap_size_for(plan.dictionary);
  plan.stack_size = image_layout::stack_size;

  auto scratch = scratch_directory::create();
  if (!scratch) return fail(scratch.error());
  auto stream = compress_kernel(request.paths.xz, request.kernel_path, plan.dictionary, scratch->file("payload.xz"));
  if (!stream) return fail(stream.error());
  auto stream_ok = check_stream(stream.value(), kernel_size.value(), plan.dictionary);
  if (!stream_ok) return fail(stream_ok.error());
  auto fits = check_fits_32_bits(kernel_size.value(), stream->size(), plan.heap_size);
  if (!fits) return fail(fits.error());
  plan.payload_size = static_cast<uint32_t>(stream->size());

  link_inputs inputs{request.paths.linker, request.paths.linker_script, request.paths.image_archive,
                     request.paths.lzma_archive, request.paths.fdt_archive};
  auto elf = link_image(inputs, {plan.payload_size, plan.stack_size, plan.heap_size}, scratch->file("image.elf"));
  if (!elf) return fail(elf.error());
  auto relocations = check_relocations(elf.value());
  if (!relocations) return fail(relocations.error());
  auto facts = lay_out_image(elf.value(), plan);
  if (!facts) return fail(facts.error());

  std::vector<uint8_t> image = build_image(elf.value(), facts.value(), stream.value());
  inspection check = inspect_image(image);
  if (!check.ok())
    return fail("the image fails its own inspection: " + (check.problems.empty() ? "" : check.problems.front()));
  auto written = write_file_atomically(request.output_path, image);
  if (!written) return fail(written.error());
  return wrap_report{facts.value(), std::move(elf.value())};
}

int run_mkbootimage(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> values;
  const char* known[] = {"--kernel", "--output", "--inspect", "--linker", "--linker-script",
                         "--archive", "--lzma", "--fdt", "--xz"};
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    if (name == "--help" || name == "-h") {
      out << usage_text;
      return 0;
    }
    std::string value;
    bool inline_value = false;
    if (auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inline_value = true;
    }
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
      err << "mkbootimage: unknown argument " << arguments[i] << "\n" << usage_text;
      return 2;
    }
    if (!inline_value) {
      if (i + 1 >= arguments.size()) {
        err << "mkbootimage: " << name << " needs a value\n" << usage_text;
        return 2;
      }
      value = arguments[++i];
    }
    if (value.empty() || values.count(name) != 0) {
      err << "mkbootimage: " << name << (value.empty() ? " needs a value\n" : " given twice\n") << usage_text;
      return 2;
    }
    values[name] = value;
  }

  if (values.count("--inspect") != 0) {
    if (values.size() != 1) {
      err << "mkbootimage: --inspect takes no other options\n" << usage_text;
      return 2;
    }
    return inspect_command(values["--inspect"], out, err);
  }
  if (values.count("--kernel") == 0 || values.count("--output") == 0) {
    err << "mkbootimage: name the kernel with --kernel and the image with --output\n" << usage_text;
    return 2;
  }
  wrap_request request;
  request.kernel_path = values["--kernel"];
  request.output_path = values["--output"];
  std::pair<const char*, std::string*> overrides[] = {
      {"--linker", &request.paths.linker},         {"--linker-script", &request.paths.linker_script},
      {"--archive", &request.paths.image_archive}, {"--lzma", &request.paths.lzma_archive},
      {"--fdt", &request.paths.fdt_archive},       {"--xz", &request.paths.xz}};
  for (auto& [option, target] : overrides) {
    if (values.count(option) != 0) *target = values[option];
  }
  auto report = wrap_kernel(request);
  if (!report) {
    err << "mkbootimage: " << report.error() << "\n";
    return 1;
  }
  print_summary(out, request.output_path, report->facts);
  return 0;
}
