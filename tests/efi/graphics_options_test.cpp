#include <gtest/gtest.h>

#include <vector>

#include "efi/cmdline/graphics_request.h"

namespace {

// Every case starts from this record, so that an item which changes nothing, or only
// some fields, shows.
constexpr graphics_request_record before = {graphics_request_mode, 7, 9, 5, 3};

constexpr graphics_request_record mode(uint32_t number) { return {graphics_request_mode, number, 9, 5, 3}; }
constexpr graphics_request_record resolution(uint32_t width, uint32_t height, int32_t format = -1, uint8_t depth = 0) {
  return {graphics_request_resolution, width, height, format, depth};
}
constexpr graphics_request_record kind_only(int32_t kind) { return {kind, 7, 9, 5, 3}; }

struct graphics_case {
  std::vector<const char*> values;  // the texts behind "efifb:", one per "video" option
  graphics_request_record expected;
};

const graphics_case graphics_cases[] = {
    // Nothing valid: no change.
    {{""}, before},
    {{",,"}, before},
    {{"mode=12abc"}, before},
    {{"mode=1 "}, before},
    {{"1024X768"}, before},
    {{" 1024x768"}, before},
    {{"x768"}, before},
    {{"1024x"}, before},
    {{"1024x768-"}, before},
    {{"1024x768-rgb-32"}, before},
    {{"1024x768-rgbx"}, before},
    {{"1024x768-16bit"}, before},
    {{"1024x768x"}, before},
    {{"Auto"}, before},
    {{"LIST"}, before},
    {{"autox"}, before},
    {{"listing"}, before},
    {{"garbage"}, before},
    // Mode numbers keep every other field.
    {{"mode="}, mode(0)},
    {{"mode=5"}, mode(5)},
    {{"mode=0x10"}, mode(16)},
    {{"mode=010"}, mode(8)},
    {{"mode=0x"}, before},  // octal 0, then an 'x' that ends nothing
    {{"mode=4294967298"}, mode(2)},
    // Resolutions write all five fields.
    {{"1024x768"}, resolution(1024, 768)},
    {{"1024x768-bgr"}, resolution(1024, 768, 1)},
    {{"1024x768-rgb"}, resolution(1024, 768, 0)},
    {{"1024x768-32"}, resolution(1024, 768, -1, 32)},
    {{"1024x768-0"}, resolution(1024, 768, -1, 0)},
    {{"1024x768-300"}, resolution(1024, 768, -1, 44)},
    {{"4294968320x768"}, resolution(1024, 768)},
    {{"auto"}, kind_only(graphics_request_auto)},
    {{"auto,"}, kind_only(graphics_request_auto)},
    {{"list"}, kind_only(graphics_request_list)},
    // The last valid item decides.
    {{"1024x768,auto"}, {graphics_request_auto, 1024, 768, -1, 0}},
    {{"auto,1024x768"}, resolution(1024, 768)},
    {{"1024x768,garbage"}, resolution(1024, 768)},
    {{"mode=3,1024x768-rgb,list"}, {graphics_request_list, 1024, 768, 0, 0}},
    {{"1024x768,mode=2"}, {graphics_request_mode, 2, 768, -1, 0}},
    {{"800x600,1024x768-rgbx"}, resolution(800, 600)},
    {{"mode=1", "800x600"}, resolution(800, 600)},
    {{"800x600", "bad", ""}, resolution(800, 600)},
};

TEST(ParseFramebufferOptions, Items) {
  for (const graphics_case& c : graphics_cases) {
    graphics_request = before;
    std::string shown;
    for (const char* value : c.values) {
      parse_framebuffer_options(value);
      shown += std::string(" \"") + value + '"';
    }
    EXPECT_EQ(graphics_request.kind, c.expected.kind) << shown;
    EXPECT_EQ(graphics_request.mode_or_width, c.expected.mode_or_width) << shown;
    EXPECT_EQ(graphics_request.height, c.expected.height) << shown;
    EXPECT_EQ(graphics_request.pixel_format, c.expected.pixel_format) << shown;
    EXPECT_EQ(graphics_request.depth, c.expected.depth) << shown;
  }
}

}  // namespace
