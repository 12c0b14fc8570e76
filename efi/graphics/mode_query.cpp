#include "efi/graphics/mode_query.h"

#include "efi/firmware.h"

graphics_mode_summary summarize_mode(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  return {info.HorizontalResolution, info.VerticalResolution, info.PixelFormat, info.PixelInformation};
}

bool query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, uint32_t mode, graphics_mode_summary* summary) {
  UINTN info_size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  if (output->QueryMode(output, mode, &info_size, &info) != EFI_SUCCESS) return false;
  // Read everything needed before the information goes back to the pool.
  *summary = summarize_mode(*info);
  boot_services()->FreePool(info);
  return true;
}

graphics_mode_summary current_mode_summary(const EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
  return summarize_mode(*output->Mode->Info);
}
