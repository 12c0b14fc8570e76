// The frame-buffer record that the kernel finds as a configuration table, and the
// operations that create, fill and remove it.
#pragma once

#include "uefi/protocols/graphics_output.h"

// 64 bytes, little-endian, no gaps; the two 32-bit fields at 0x36 and 0x3A are only
// 2-byte aligned, so the record is byte-packed and written without alignment assumptions.
struct __attribute__((packed)) framebuffer_info_record {
  uint8_t unset_00[15];
  uint8_t video_type;
  uint8_t unset_10[2];
  uint16_t width;
  uint16_t height;
  uint16_t depth;
  uint32_t base_low;
  uint32_t size;
  uint8_t unset_20[4];
  uint16_t line_length;
  uint8_t red_size;
  uint8_t red_position;
  uint8_t green_size;
  uint8_t green_position;
  uint8_t blue_size;
  uint8_t blue_position;
  uint8_t reserved_size;
  uint8_t reserved_position;
  uint8_t unset_2e[4];
  uint16_t one;
  uint8_t unset_34[2];
  uint32_t flags;
  uint32_t base_high;
  uint8_t unset_3e[2];
};
static_assert(sizeof(framebuffer_info_record) == 64);
static_assert(offsetof(framebuffer_info_record, video_type) == 0x0F);
static_assert(offsetof(framebuffer_info_record, width) == 0x12);
static_assert(offsetof(framebuffer_info_record, base_low) == 0x18);
static_assert(offsetof(framebuffer_info_record, line_length) == 0x24);
static_assert(offsetof(framebuffer_info_record, reserved_position) == 0x2D);
static_assert(offsetof(framebuffer_info_record, one) == 0x32);
static_assert(offsetof(framebuffer_info_record, flags) == 0x36);
static_assert(offsetof(framebuffer_info_record, base_high) == 0x3A);

framebuffer_info_record* create_framebuffer_info_table();
void remove_framebuffer_info_table(framebuffer_info_record* record);
void fill_framebuffer_info_record(framebuffer_info_record* record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* mode);
void mask_position_and_size(uint32_t mask, uint8_t* position, uint8_t* size);
