#include "efi/graphics/mode_listing.h"

#include "efi/console/console.h"
#include "efi/firmware.h"
#include "efi/graphics/graphics_output.h"
#include "efi/graphics/mode_query.h"
#include "efi/graphics/pixel_format.h"

namespace {

constexpr uint32_t listing_pause_microseconds = 10000000;

const char* pixel_format_name(int32_t pixel_format) {
  switch (pixel_format) {
    case PixelRedGreenBlueReserved8BitPerColor:
      return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
      return "bgr";
    case PixelBitMask:
      return "";
    case PixelBltOnly:
      return "blt";
    default:
      return "xxx";
  }
}

}  // namespace

void list_graphics_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* modes = output->Mode;
  log_message("Available graphics modes are 0-%u\n", modes->MaxMode - 1);
  console_write_utf8("  * = current mode\n  - = unusable mode\n");
  for (uint32_t i = 0; i < modes->MaxMode; ++i) {
    graphics_mode_summary mode;
    if (!query_mode(output, i, &mode)) continue;
    // Only bit-mask modes show their depth: "%.0hhu" prints nothing for 0.
    const unsigned depth =
        mode.pixel_format == PixelBitMask ? mode_bits_per_pixel(mode.pixel_format, mode.pixel_information) : 0;
    log_message("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", i, i == modes->Mode ? '*' : ' ',
                is_usable_pixel_format(mode.pixel_format) ? ' ' : '-', mode.width, mode.height,
                pixel_format_name(mode.pixel_format), depth);
  }
}

void wait_after_listing() {
  console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
  EFI_INPUT_KEY key;
  const EFI_STATUS status = wait_for_key_or_timeout(listing_pause_microseconds, &key);
  if (status == EFI_SUCCESS || status == EFI_TIMEOUT) return;
  log_message(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
  boot_services()->Stall(listing_pause_microseconds);
}
