#include "efi/graphics/output_choice.h"

#include "efi/firmware.h"
#include "efi/graphics/pixel_format.h"

EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_graphics_output(const EFI_HANDLE* handles, UINTN handle_count,
                                                     const EFI_GUID* gop_guid) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* first_usable = nullptr;
  for (UINTN i = 0; i < handle_count; ++i) {
    void* interface = nullptr;
    // A handle whose protocol has no interface offers no output to drive.
    if (boot_services()->HandleProtocol(handles[i], gop_guid, &interface) != EFI_SUCCESS || interface == nullptr)
      continue;
    auto* output = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
    if (!is_usable_pixel_format(output->Mode->Info->PixelFormat)) continue;
    void* console = nullptr;
    if (boot_services()->HandleProtocol(handles[i], &EFI_CONSOLE_OUT_DEVICE_GUID, &console) == EFI_SUCCESS)
      return output;
    if (first_usable == nullptr) first_usable = output;
  }
  return first_usable;
}
