// Any bytes as the command line, NUL-terminated in a buffer of exactly that size. The
// settings and the graphics request may only ever take the values the options define.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "efi/cmdline/boot_options.h"
#include "efi/cmdline/graphics_request.h"
#include "efi/stub_settings.h"
#include "support/fuzz_firmware.h"

namespace {

bool is_flag(uint8_t value) { return value <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const stub_settings_record settings_at_load = stub_settings;
  static const graphics_request_record request_at_load = graphics_request;
  stub_settings = settings_at_load;
  graphics_request = request_at_load;
  install_fuzz_firmware();

  char* line = static_cast<char*>(malloc(size + 1));
  memcpy(line, data, size);
  line[size] = '\0';
  char* unchanged = static_cast<char*>(malloc(size + 1));
  memcpy(unchanged, line, size + 1);

  if (parse_boot_options(line) != EFI_SUCCESS) abort();
  if (memcmp(line, unchanged, size + 1) != 0) abort();  // the parser works on a copy

  const int32_t level = stub_settings.log_level;
  if (level != settings_at_load.log_level && level != 4 && level != 10) abort();
  if (!is_flag(stub_settings.nokaslr) || !is_flag(stub_settings.noinitrd) || !is_flag(stub_settings.nochunk) ||
      !is_flag(stub_settings.novamap) || !is_flag(stub_settings.disable_early_pci_dma))
    abort();
  if (graphics_request.kind < graphics_request_none || graphics_request.kind > graphics_request_list) abort();

  // The graphics items on their own, beyond the parser's 1023 bytes.
  parse_framebuffer_options(line);
  if (graphics_request.kind < graphics_request_none || graphics_request.kind > graphics_request_list) abort();

  free(unchanged);
  free(line);
  return 0;
}
