// Graphics set-up: one graphics output, the mode the user asked for, and the
// frame-buffer record describing the mode in force.
#include "efi/graphics/graphics_output.h"

#include "efi/console/console.h"
#include "efi/firmware.h"
#include "efi/graphics/mode_choice.h"
#include "efi/graphics/output_choice.h"

EFI_STATUS configure_graphics_output(framebuffer_info_record* record, const EFI_GUID* gop_guid, UINTN buffer_size) {
  void* buffer = nullptr;
  EFI_STATUS status = boot_services()->AllocatePool(EfiLoaderData, buffer_size, &buffer);
  if (status != EFI_SUCCESS) return status;
  auto* handles = static_cast<EFI_HANDLE*>(buffer);

  UINTN returned_size = buffer_size;
  status = boot_services()->LocateHandle(ByProtocol, gop_guid, nullptr, &returned_size, handles);
  if (status != EFI_SUCCESS) {
    boot_services()->FreePool(buffer);
    return status;
  }
  // Never walk past the buffer, whatever size the firmware reports back.
  const UINTN handle_bytes = returned_size < buffer_size ? returned_size : buffer_size;

  EFI_GRAPHICS_OUTPUT_PROTOCOL* output = choose_graphics_output(handles, handle_bytes / sizeof(EFI_HANDLE), gop_guid);
  if (output == nullptr) {
    boot_services()->FreePool(buffer);
    return EFI_NOT_FOUND;
  }

  const uint32_t target = choose_target_mode(output);
  if (output->Mode->Mode != target && output->SetMode(output, target) != EFI_SUCCESS)
    log_message(LEVEL_ERROR "ERROR: Failed to set requested mode\n");

  fill_framebuffer_info_record(record, output->Mode);
  boot_services()->FreePool(buffer);
  return EFI_SUCCESS;
}
