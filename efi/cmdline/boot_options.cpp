// Options: "--" ends the parsing; "nokaslr", "quiet" and "noinitrd" take no value (one is
// ignored); "efi=" takes a comma-separated list; "video=efifb:" takes the graphics items.
// Every other argument belongs to the kernel alone.
#include "efi/cmdline/boot_options.h"

#include <string.h>

#include "efi/cmdline/arguments.h"
#include "efi/cmdline/graphics_request.h"
#include "efi/cmdline/text.h"
#include "efi/firmware.h"
#include "efi/stub_settings.h"

namespace {

constexpr size_t working_copy_limit = 1023;
constexpr int32_t quiet_log_level = 4;
constexpr int32_t debug_log_level = 10;
constexpr char framebuffer_prefix[] = "efifb:";
constexpr size_t framebuffer_prefix_length = sizeof(framebuffer_prefix) - 1;

void apply_efi_list(const char* list) {
  stub_settings.nochunk = option_list_contains(list, "nochunk") ? 1 : 0;
  stub_settings.novamap = option_list_contains(list, "novamap") ? 1 : 0;
  if (option_list_contains(list, "disable_early_pci_dma")) stub_settings.disable_early_pci_dma = 1;
  if (option_list_contains(list, "no_disable_early_pci_dma")) stub_settings.disable_early_pci_dma = 0;
  if (option_list_contains(list, "debug")) stub_settings.log_level = debug_log_level;
}

// Applies one argument; false when it ends the parsing.
bool apply_option(const char* param, const char* value) {
  if (strcmp(param, "--") == 0 && value == nullptr) return false;
  if (strcmp(param, "nokaslr") == 0) {
    stub_settings.nokaslr = 1;
  } else if (strcmp(param, "quiet") == 0) {
    stub_settings.log_level = quiet_log_level;
  } else if (strcmp(param, "noinitrd") == 0) {
    stub_settings.noinitrd = 1;
  } else if (strcmp(param, "efi") == 0) {
    if (value != nullptr) apply_efi_list(value);
  } else if (strcmp(param, "video") == 0) {
    if (value != nullptr && strncmp(value, framebuffer_prefix, framebuffer_prefix_length) == 0)
      parse_framebuffer_options(value + framebuffer_prefix_length);
  }
  return true;
}

}  // namespace

EFI_STATUS parse_boot_options(const char* line) {
  if (line == nullptr) return EFI_SUCCESS;

  const size_t length = strnlen(line, working_copy_limit);
  void* buffer = nullptr;
  EFI_STATUS status = boot_services()->AllocatePool(EfiLoaderData, length + 1, &buffer);
  if (EFI_ERROR(status)) return status;
  char* copy = static_cast<char*>(buffer);
  memcpy(copy, line, length);
  copy[length] = '\0';

  char* position = skip_white_space(copy);
  while (*position != '\0') {
    char* param;
    char* value;
    position = split_next_argument(position, &param, &value);
    if (!apply_option(param, value)) break;
  }

  boot_services()->FreePool(copy);
  return EFI_SUCCESS;
}
