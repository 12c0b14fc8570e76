// The graphics mode the user asked for with "video=efifb:...".
#pragma once

#include <stdint.h>

enum graphics_request_kind : int32_t {
  graphics_request_none = 0,
  graphics_request_mode = 1,
  graphics_request_resolution = 2,
  graphics_request_auto = 3,
  graphics_request_list = 4,
};

struct graphics_request_record {
  int32_t kind;
  uint32_t mode_or_width;
  uint32_t height;
  int32_t pixel_format;  // -1: any
  uint8_t depth;         // 0: any
};

extern graphics_request_record graphics_request;

// Applies the comma-separated items behind "efifb:" to graphics_request.
void parse_framebuffer_options(const char* text);
