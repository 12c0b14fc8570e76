// The frame-buffer record: its bytes for each pixel layout, and its creation and removal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "efi/graphics/framebuffer_info.h"

namespace {

using record_bytes = std::array<uint8_t, 64>;

record_bytes bytes_of(const framebuffer_info_record& record) {
  record_bytes out;
  std::memcpy(out.data(), &record, sizeof(record));
  return out;
}

// The record's bytes as the kernel reads them, written field by field at their offsets.
struct expected_record {
  uint16_t width, height, depth, line_length;
  uint32_t base_low, size, flags, base_high;
  uint8_t red_size, red_position, green_size, green_position, blue_size, blue_position, reserved_size,
      reserved_position;

  record_bytes bytes() const {
    record_bytes out{};
    auto put = [&out](size_t offset, uint64_t value, int width) {
      for (int i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0x0F, 0x70, 1);
    put(0x12, width, 2);
    put(0x14, height, 2);
    put(0x16, depth, 2);
    put(0x18, base_low, 4);
    put(0x1C, size, 4);
    put(0x24, line_length, 2);
    const uint8_t channels[8] = {red_size,  red_position,  green_size,    green_position,
                                 blue_size, blue_position, reserved_size, reserved_position};
    for (int i = 0; i < 8; ++i) out[0x26 + i] = channels[i];
    put(0x32, 1, 2);
    put(0x36, flags, 4);
    put(0x3A, base_high, 4);
    return out;
  }
};

struct fill_case {
  const char* name;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
  uint64_t frame_buffer_base;
  expected_record expected;
};

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_info(uint32_t width, uint32_t height, EFI_GRAPHICS_PIXEL_FORMAT format,
                                               uint32_t pixels_per_line, EFI_PIXEL_BITMASK masks = {}) {
  return {0, width, height, format, masks, pixels_per_line};
}

class FillFramebufferRecord : public testing::TestWithParam<fill_case> {};

TEST_P(FillFramebufferRecord, GivesTheExactBytes) {
  const fill_case& c = GetParam();
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info = c.info;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
  mode.MaxMode = 1;
  mode.Info = &info;
  mode.SizeOfInfo = sizeof(info);
  mode.FrameBufferBase = c.frame_buffer_base;
  mode.FrameBufferSize = 0x12345;  // not used: the size is computed

  // Stale contents in the record: every byte that no field sets ends up zero.
  framebuffer_info_record record;
  std::memset(&record, 0xAF, sizeof(record));
  fill_framebuffer_info_record(&record, &mode);
  EXPECT_EQ(bytes_of(record), c.expected.bytes());
}

constexpr uint32_t mib = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Modes, FillFramebufferRecord,
    testing::Values(
        fill_case{"Rgb1024x768",
                  mode_info(1024, 768, PixelRedGreenBlueReserved8BitPerColor, 1024),
                  0x80000000,
                  {1024, 768, 32, 4096, 0x80000000, 4096 * 768, 1, 0, 8, 0, 8, 8, 8, 16, 8, 24}},
        fill_case{"Bgr1024x768",
                  mode_info(1024, 768, PixelBlueGreenRedReserved8BitPerColor, 1024),
                  0x80000000,
                  {1024, 768, 32, 4096, 0x80000000, 4096 * 768, 1, 0, 8, 16, 8, 8, 8, 0, 8, 24}},
        fill_case{"BaseAbove4GiB",
                  mode_info(800, 600, PixelBlueGreenRedReserved8BitPerColor, 800),
                  0x0000000120000000ull,
                  {800, 600, 32, 3200, 0x20000000, 3200 * 600, 3, 1, 8, 16, 8, 8, 8, 0, 8, 24}},
        fill_case{"ScanLineWiderThanMode",
                  mode_info(800, 600, PixelRedGreenBlueReserved8BitPerColor, 832),
                  64 * mib,
                  {800, 600, 32, 3328, 64 * mib, 3328 * 600, 1, 0, 8, 0, 8, 8, 8, 16, 8, 24}},
        fill_case{"BitMask565",
                  mode_info(640, 480, PixelBitMask, 648, {0xF800, 0x07E0, 0x001F, 0}),
                  0x10000000,
                  {640, 480, 16, 1296, 0x10000000, 1296 * 480, 1, 0, 5, 11, 6, 5, 5, 0, 0, 0}},
        // Depth is the sum of the channel sizes, gaps inside a mask included.
        fill_case{"BitMaskWithGaps",
                  mode_info(100, 10, PixelBitMask, 100, {0x0F0F, 0x00F00000, 0, 0x80000000}),
                  0x10000000,
                  {100, 10, 17, 212, 0x10000000, 2120, 1, 0, 12, 0, 4, 20, 0, 0, 1, 31}},
        // The line length keeps its low 16 bits: 16384 × 4 is 0x10000.
        fill_case{"LineLengthWraps",
                  mode_info(16384, 8, PixelRedGreenBlueReserved8BitPerColor, 16384),
                  0x10000000,
                  {16384, 8, 32, 0, 0x10000000, 0, 1, 0, 8, 0, 8, 8, 8, 16, 8, 24}},
        fill_case{"WidthAndHeightKeepLow16Bits",
                  mode_info(0x10000 + 640, 0x20000 + 480, PixelBlueGreenRedReserved8BitPerColor, 640),
                  0x10000000,
                  {640, 480, 32, 2560, 0x10000000, 2560 * 480, 1, 0, 8, 16, 8, 8, 8, 0, 8, 24}}),
    [](const testing::TestParamInfo<fill_case>& info) { return info.param.name; });

struct mask_case {
  uint32_t mask;
  uint8_t position, size;
};

TEST(MaskPositionAndSize, LowestBitAndSpanUpToTheHighest) {
  const mask_case cases[] = {
      {0, 0, 0},        {1, 0, 1},         {0x80000000, 31, 1}, {0xFFFFFFFF, 0, 32},
      {0x0F0F, 0, 12},  {0xF800, 11, 5},   {0x07E0, 5, 6},      {0x00FF0000, 16, 8},
      {0x80000001, 0, 32},
  };
  for (const mask_case& c : cases) {
    uint8_t position = 0xEE, size = 0xEE;
    mask_position_and_size(c.mask, &position, &size);
    EXPECT_EQ(position, c.position) << std::hex << c.mask;
    EXPECT_EQ(size, c.size) << std::hex << c.mask;
  }
}

}  // namespace

// ---- creating and removing the table ----

#include "efi/firmware.h"
#include "support/efi_stub_test.h"

namespace {

class FramebufferTable : public efi_stub_test {
 protected:
  void* installed() { return fw().configuration_table(KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID); }
};

TEST_F(FramebufferTable, CreatedAsZeroedRuntimeDataAndInstalled) {
  framebuffer_info_record* record = create_framebuffer_info_table();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(installed(), record);
  const fake_allocation* block = fw().memory.pool_block(record);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->type, EfiRuntimeServicesData);
  EXPECT_EQ(block->pool_size, 64u);
  EXPECT_EQ(bytes_of(*record), record_bytes{});

  remove_framebuffer_info_table(record);
  EXPECT_EQ(installed(), nullptr);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(FramebufferTable, CreationFailuresLeaveNothing) {
  for (const char* service : {"AllocatePool", "InstallConfigurationTable"}) {
    restart_firmware();
    fw().fail_call(service, 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(create_framebuffer_info_table(), nullptr) << service;
    EXPECT_EQ(installed(), nullptr) << service;
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << service;
  }
}

TEST_F(FramebufferTable, RemovalFreesTheRecordEvenWhenUninstallingFails) {
  framebuffer_info_record* record = create_framebuffer_info_table();
  ASSERT_NE(record, nullptr);
  fw().fail_call("InstallConfigurationTable", 1, EFI_NOT_FOUND);
  remove_framebuffer_info_table(record);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(FramebufferTable, RemovingNoRecordCallsNothing) {
  fw().clear_calls();
  remove_framebuffer_info_table(nullptr);
  EXPECT_TRUE(fw().calls().empty());
}

}  // namespace
