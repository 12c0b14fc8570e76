// Choosing a graphics output and mode from graphics_request, and describing it.
#pragma once

#include "efi/graphics/framebuffer_info.h"
#include "uefi/system_table.h"

EFI_STATUS configure_graphics_output(framebuffer_info_record* record, const EFI_GUID* gop_guid, UINTN buffer_size);
uint8_t mode_bits_per_pixel(int32_t pixel_format, EFI_PIXEL_BITMASK pixel_information);
EFI_STATUS wait_for_key_or_timeout(uint32_t timeout_microseconds, EFI_INPUT_KEY* key);
