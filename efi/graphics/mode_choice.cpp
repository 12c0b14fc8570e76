// Requests by mode number, by resolution (with pixel format or depth), the automatic
// choice of the largest mode, and the listing of all modes.
#include "efi/graphics/mode_choice.h"

#include "efi/cmdline/graphics_request.h"
#include "efi/console/console.h"
#include "efi/graphics/graphics_output.h"
#include "efi/graphics/mode_listing.h"
#include "efi/graphics/mode_query.h"
#include "efi/graphics/pixel_format.h"

namespace {

uint32_t choose_mode_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, uint32_t requested) {
  const uint32_t current = output->Mode->Mode;
  if (requested == current) return current;
  if (requested >= output->Mode->MaxMode) {
    log_message(LEVEL_ERROR "ERROR: Requested mode is invalid\n");
    return current;
  }
  graphics_mode_summary mode;
  if (!query_mode(output, requested, &mode)) {
    log_message(LEVEL_ERROR "ERROR: Couldn't get mode information\n");
    return current;
  }
  if (!is_usable_pixel_format(mode.pixel_format)) {
    log_message(LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
    return current;
  }
  return requested;
}

bool matches_resolution(const graphics_mode_summary& mode, const graphics_request_record& request) {
  return mode.width == request.mode_or_width && mode.height == request.height &&
         (request.pixel_format < 0 || request.pixel_format == mode.pixel_format) &&
         (request.depth == 0 || request.depth == mode_bits_per_pixel(mode.pixel_format, mode.pixel_information));
}

uint32_t choose_mode_by_resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, const graphics_request_record& request) {
  const uint32_t current = output->Mode->Mode;
  if (matches_resolution(current_mode_summary(output), request)) return current;
  for (uint32_t i = 0; i < output->Mode->MaxMode; ++i) {
    if (i == current) continue;
    graphics_mode_summary mode;
    if (!query_mode(output, i, &mode) || !is_usable_pixel_format(mode.pixel_format)) continue;
    if (matches_resolution(mode, request)) return i;
  }
  log_message(LEVEL_ERROR "ERROR: Couldn't find requested mode\n");
  return current;
}

// The largest area wins; among equal areas the larger depth; among equals the current
// mode, then the lowest number.
uint32_t choose_largest_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
  const uint32_t current = output->Mode->Mode;
  const graphics_mode_summary current_mode = current_mode_summary(output);
  uint32_t best = current;
  uint32_t best_area = current_mode.width * current_mode.height;
  uint8_t best_depth = mode_bits_per_pixel(current_mode.pixel_format, current_mode.pixel_information);
  for (uint32_t i = 0; i < output->Mode->MaxMode; ++i) {
    if (i == current) continue;
    graphics_mode_summary mode;
    if (!query_mode(output, i, &mode) || !is_usable_pixel_format(mode.pixel_format)) continue;
    const uint32_t area = mode.width * mode.height;
    if (area < best_area) continue;
    const uint8_t depth = mode_bits_per_pixel(mode.pixel_format, mode.pixel_information);
    if (depth > best_depth || area > best_area) {
      best = i;
      best_area = area;
      best_depth = depth;
    }
  }
  return best;
}

}  // namespace

uint32_t choose_target_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
  switch (graphics_request.kind) {
    case graphics_request_mode:
      return choose_mode_by_number(output, graphics_request.mode_or_width);
    case graphics_request_resolution:
      return choose_mode_by_resolution(output, graphics_request);
    case graphics_request_auto:
      return choose_largest_mode(output);
    case graphics_request_list:
      list_graphics_modes(output);
      wait_after_listing();
      return output->Mode->Mode;
    default:
      return output->Mode->Mode;
  }
}
