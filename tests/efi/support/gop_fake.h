// A fake EFI_GRAPHICS_OUTPUT_PROTOCOL with scripted modes. QueryMode hands out its
// information in pool memory that the caller must free (as firmware does), so the
// memory accounting shows a leak and AddressSanitizer a read after the release.
// SetMode changes the current mode and its Mode.Info. Failure injection:
// "GOP.QueryMode", "GOP.SetMode".
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocols/graphics_output.h"

class fake_firmware;

struct fake_gop_mode {
  uint32_t width;
  uint32_t height;
  int32_t pixel_format;
  EFI_PIXEL_BITMASK masks{};
  uint32_t pixels_per_line = 0;  // 0: the width
  bool query_fails = false;      // QueryMode of this mode answers EFI_DEVICE_ERROR
};

struct fake_gop {
  fake_gop(fake_firmware& firmware, std::vector<fake_gop_mode> modes, uint32_t current,
           uint64_t frame_buffer_base = 0x30000000);
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;  // first: the entry points find the fake through This
  std::vector<fake_gop_mode> modes;
  uint64_t frame_buffer_base;
  std::vector<uint32_t> queried;  // modes asked of QueryMode, in order
  std::vector<uint32_t> set;      // modes asked of SetMode, in order

  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_of(uint32_t mode) const;
  uint32_t current() const { return protocol.Mode->Mode; }
  // Makes mode the current one, as a successful SetMode does.
  void switch_to(uint32_t mode);
  // On a new handle of the firmware, with the console-out protocol when asked.
  EFI_HANDLE install(fake_firmware& firmware, bool console_out);
};

// A mode of 32-bit pixels with the scan line as wide as the mode.
inline fake_gop_mode rgb_mode(uint32_t width, uint32_t height) { return {width, height, 0}; }
inline fake_gop_mode bgr_mode(uint32_t width, uint32_t height) { return {width, height, 1}; }
inline fake_gop_mode blt_mode(uint32_t width, uint32_t height) { return {width, height, 3}; }
inline fake_gop_mode bitmask_mode(uint32_t width, uint32_t height, EFI_PIXEL_BITMASK masks) {
  return {width, height, 2, masks};
}
