// The load options as whoever built the boot entry left them: any bytes, any size, odd
// or not, with or without a terminator. The buffer holds exactly LoadOptionsSize bytes,
// so a read past the options is caught. The command line then goes through the option
// parser, as on a boot.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "efi/cmdline/boot_options.h"
#include "efi/cmdline/graphics_request.h"
#include "efi/cmdline/load_options.h"
#include "efi/firmware.h"
#include "efi/stub_settings.h"
#include "support/fuzz_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const stub_settings_record settings_at_load = stub_settings;
  static const graphics_request_record request_at_load = graphics_request;
  stub_settings = settings_at_load;
  graphics_request = request_at_load;
  install_fuzz_firmware();

  void* options = size != 0 ? malloc(size) : nullptr;
  if (size != 0) memcpy(options, data, size);
  EFI_LOADED_IMAGE_PROTOCOL loaded_image = {};
  loaded_image.LoadOptions = options;
  loaded_image.LoadOptionsSize = static_cast<UINT32>(size);

  int32_t line_size = -1;
  char* line = load_options_to_utf8(&loaded_image, &line_size);
  if (line == nullptr || line_size < 1 || line_size > 1024) abort();
  // The text ends at the NUL; only a lone high surrogate at the end, counted with 3 bytes
  // but left out by the conversion, may leave it short of the buffer's end.
  const size_t length = strlen(line);
  if (length > static_cast<size_t>(line_size - 1) || length + 3 < static_cast<size_t>(line_size - 1)) abort();
  if (memchr(line, '\n', length) != nullptr) abort();

  if (parse_boot_options(line) != EFI_SUCCESS) abort();

  boot_services()->FreePool(line);
  free(options);
  return 0;
}
