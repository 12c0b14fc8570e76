// The items behind "video=efifb:", separated by commas:
//   mode=N                 a mode number (0x.. hexadecimal, 0.. octal, else decimal)
//   WxH[-rgb|-bgr|-D]      a resolution, optionally with pixel format or depth D
//   auto, list             choose the best mode, or list the modes
// An invalid item is skipped and changes nothing; the last valid item decides.
#include <stdint.h>

#include "efi/cmdline/char_class.h"
#include "efi/cmdline/graphics_request.h"
#include "efi/cmdline/number.h"
#include "efi/cmdline/text.h"

// All zero at load. Kept in the initialised data: the zero-initialised data belongs to
// the boot wrapper, which clears it only after the EFI stub has finished.
[[gnu::section(".data.graphics_request")]] graphics_request_record graphics_request = {};

namespace {

constexpr int32_t pixel_format_rgb = 0;  // PixelRedGreenBlueReserved8BitPerColor
constexpr int32_t pixel_format_bgr = 1;  // PixelBlueGreenRedReserved8BitPerColor
constexpr int32_t pixel_format_any = -1;

bool ends_item(const char* position) { return *position == '\0' || *position == ','; }

// Whether a resolution item is whole: it then writes all of its fields at once.
bool parse_resolution(const char* item, const char** end) {
  const char* position;
  uint64_t width = parse_unsigned_integer(item, &position, 10);
  if (position[0] != 'x' || !is_decimal_digit(position[1])) return false;
  uint64_t height = parse_unsigned_integer(position + 1, &position, 10);

  int32_t pixel_format = pixel_format_any;
  uint8_t depth = 0;
  if (*position == '-') {
    ++position;
    if (starts_with(position, "rgb")) {
      pixel_format = pixel_format_rgb;
      position += 3;
    } else if (starts_with(position, "bgr")) {
      pixel_format = pixel_format_bgr;
      position += 3;
    } else if (is_decimal_digit(*position)) {
      depth = static_cast<uint8_t>(parse_unsigned_integer(position, &position, 10));
    } else {
      return false;
    }
  }
  if (!ends_item(position)) return false;

  graphics_request.kind = graphics_request_resolution;
  graphics_request.mode_or_width = static_cast<uint32_t>(width);
  graphics_request.height = static_cast<uint32_t>(height);
  graphics_request.pixel_format = pixel_format;
  graphics_request.depth = depth;
  *end = position;
  return true;
}

// Whether the item at position is valid; it is then applied and *end is set behind it.
bool apply_item(const char* item, const char** end) {
  if (starts_with(item, "mode=")) {
    const char* position;
    uint64_t mode = parse_unsigned_integer(item + 5, &position, 0);
    if (!ends_item(position)) return false;
    graphics_request.kind = graphics_request_mode;
    graphics_request.mode_or_width = static_cast<uint32_t>(mode);
    *end = position;
    return true;
  }
  if (is_decimal_digit(*item)) return parse_resolution(item, end);
  if (starts_with(item, "auto") && ends_item(item + 4)) {
    graphics_request.kind = graphics_request_auto;
    *end = item + 4;
    return true;
  }
  if (starts_with(item, "list") && ends_item(item + 4)) {
    graphics_request.kind = graphics_request_list;
    *end = item + 4;
    return true;
  }
  return false;
}

}  // namespace

void parse_framebuffer_options(const char* text) {
  const char* position = text;
  while (*position != '\0') {
    const char* end;
    if (!apply_item(position, &end)) {
      end = position;
      while (!ends_item(end)) ++end;
    }
    position = *end == ',' ? end + 1 : end;
  }
}
