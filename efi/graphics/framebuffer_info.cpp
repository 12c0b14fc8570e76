// The frame-buffer record: created and installed before graphics set-up, filled from
// the mode finally in force, removed again when graphics set-up or the boot fails.
#include "efi/graphics/framebuffer_info.h"

#include <string.h>

#include "efi/firmware.h"

framebuffer_info_record* create_framebuffer_info_table() {
  void* record = nullptr;
  if (boot_services()->AllocatePool(EfiRuntimeServicesData, sizeof(framebuffer_info_record), &record) != EFI_SUCCESS)
    return nullptr;
  // The firmware keeps only the pointer; until the record is filled the kernel would
  // read zeros, never stale pool contents.
  memset(record, 0, sizeof(framebuffer_info_record));
  if (boot_services()->InstallConfigurationTable(&KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID, record) != EFI_SUCCESS) {
    boot_services()->FreePool(record);
    return nullptr;
  }
  return static_cast<framebuffer_info_record*>(record);
}

void remove_framebuffer_info_table(framebuffer_info_record* record) {
  if (record == nullptr) return;
  boot_services()->InstallConfigurationTable(&KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID, nullptr);
  boot_services()->FreePool(record);
}

void mask_position_and_size(uint32_t mask, uint8_t* position, uint8_t* size) {
  if (mask == 0) {
    *position = 0;
    *size = 0;
    return;
  }
  const uint8_t lowest = static_cast<uint8_t>(__builtin_ctz(mask));
  const uint8_t highest = static_cast<uint8_t>(31 - __builtin_clz(mask));
  *position = lowest;
  *size = static_cast<uint8_t>(highest - lowest + 1);
}

namespace {

struct channel_layout {
  uint8_t red_position, green_position, blue_position;
};
constexpr channel_layout rgb_layout = {0, 8, 16};
constexpr channel_layout bgr_layout = {16, 8, 0};

// Eight bits per channel, the reserved byte on top: 32 bits per pixel.
void fill_byte_channels(framebuffer_info_record* record, const channel_layout& layout, uint32_t pixels_per_line) {
  record->red_size = record->green_size = record->blue_size = record->reserved_size = 8;
  record->red_position = layout.red_position;
  record->green_position = layout.green_position;
  record->blue_position = layout.blue_position;
  record->reserved_position = 24;
  record->depth = 32;
  record->line_length = static_cast<uint16_t>(pixels_per_line * 4);
}

void fill_bitmask_channels(framebuffer_info_record* record, const EFI_PIXEL_BITMASK& masks, uint32_t pixels_per_line) {
  // Byte fields have no alignment, so the packed record can be written through them.
  mask_position_and_size(masks.RedMask, &record->red_position, &record->red_size);
  mask_position_and_size(masks.GreenMask, &record->green_position, &record->green_size);
  mask_position_and_size(masks.BlueMask, &record->blue_position, &record->blue_size);
  mask_position_and_size(masks.ReservedMask, &record->reserved_position, &record->reserved_size);
  const uint16_t depth =
      static_cast<uint16_t>(record->red_size + record->green_size + record->blue_size + record->reserved_size);
  record->depth = depth;
  record->line_length = static_cast<uint16_t>((pixels_per_line * depth) >> 3);
}

}  // namespace

void fill_framebuffer_info_record(framebuffer_info_record* record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* mode) {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = mode->Info;
  // Bytes that no field sets stay zero.
  memset(record, 0, sizeof(*record));
  record->video_type = 0x70;
  record->one = 1;
  record->width = static_cast<uint16_t>(info->HorizontalResolution);
  record->height = static_cast<uint16_t>(info->VerticalResolution);

  const uint64_t base = mode->FrameBufferBase;
  const uint32_t base_high = static_cast<uint32_t>(base >> 32);
  record->base_low = static_cast<uint32_t>(base);
  record->base_high = base_high;

  switch (info->PixelFormat) {
    case PixelBitMask:
      fill_bitmask_channels(record, info->PixelInformation, info->PixelsPerScanLine);
      break;
    case PixelRedGreenBlueReserved8BitPerColor:
      fill_byte_channels(record, rgb_layout, info->PixelsPerScanLine);
      break;
    default:
      fill_byte_channels(record, bgr_layout, info->PixelsPerScanLine);
      break;
  }

  const uint16_t line_length = record->line_length;
  const uint16_t height = record->height;
  record->size = static_cast<uint32_t>(line_length) * height;
  record->flags = 1u | (base_high != 0 ? 2u : 0u);
}
