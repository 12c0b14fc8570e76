// The fields of a graphics mode that mode choice and the listing look at, copied out of
// the firmware's mode information so that the information can be released at once.
#pragma once

#include "uefi/protocols/graphics_output.h"

struct graphics_mode_summary {
  uint32_t width;
  uint32_t height;
  int32_t pixel_format;
  EFI_PIXEL_BITMASK pixel_information;
};

graphics_mode_summary summarize_mode(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info);

// QueryMode(mode), then the summary and FreePool of the information. False when
// QueryMode fails.
bool query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, uint32_t mode, graphics_mode_summary* summary);

// The summary of the output's current mode, from Mode.Info without a query.
graphics_mode_summary current_mode_summary(const EFI_GRAPHICS_OUTPUT_PROTOCOL* output);
