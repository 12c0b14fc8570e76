// Graphics set-up: the depth of a mode, the choice of output and mode by the request,
// the mode listing, the key wait, and the record of the mode in force.
#include <gtest/gtest.h>

#include "efi/graphics/graphics_output.h"
#include "efi/graphics/pixel_format.h"

namespace {

struct depth_case {
  int32_t pixel_format;
  EFI_PIXEL_BITMASK masks;
  uint8_t depth;
};

TEST(ModeBitsPerPixel, ThirtyTwoUnlessBitMaskThenTheSpanOfAllMasks) {
  const depth_case cases[] = {
      {PixelRedGreenBlueReserved8BitPerColor, {}, 32},
      {PixelBlueGreenRedReserved8BitPerColor, {0xF800, 0x07E0, 0x001F, 0}, 32},  // masks ignored
      {PixelBltOnly, {}, 32},
      {7, {}, 32},
      {-1, {}, 32},
      {PixelBitMask, {0xF800, 0x07E0, 0x001F, 0}, 16},
      {PixelBitMask, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 32},
      {PixelBitMask, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 30},
      {PixelBitMask, {0, 0, 0, 0}, 0},
      // The span counts the gaps: the lowest and the highest bit decide.
      {PixelBitMask, {0x0000000F, 0, 0, 0xF0000000}, 32},
      {PixelBitMask, {0x00000F00, 0x00000F00, 0, 0}, 4},
  };
  for (const depth_case& c : cases) {
    EXPECT_EQ(mode_bits_per_pixel(c.pixel_format, c.masks), c.depth)
        << "format " << c.pixel_format << " masks " << std::hex << c.masks.RedMask << " " << c.masks.GreenMask << " "
        << c.masks.BlueMask << " " << c.masks.ReservedMask;
  }
}

TEST(UsablePixelFormat, OnlyRgbBgrAndBitMask) {
  EXPECT_TRUE(is_usable_pixel_format(PixelRedGreenBlueReserved8BitPerColor));
  EXPECT_TRUE(is_usable_pixel_format(PixelBlueGreenRedReserved8BitPerColor));
  EXPECT_TRUE(is_usable_pixel_format(PixelBitMask));
  for (int32_t format : {3, 4, 0x7FFFFFFF, -1, INT32_MIN}) EXPECT_FALSE(is_usable_pixel_format(format)) << format;
}

}  // namespace

// ---- configure_graphics_output against the fake firmware ----

#include <cstring>
#include <memory>
#include <string>

#include "efi/cmdline/graphics_request.h"
#include "efi/firmware.h"
#include "support/efi_stub_test.h"
#include "support/gop_fake.h"

namespace {

constexpr uint64_t ten_seconds = 100000000;  // in the clock's 100 ns units

class GraphicsOutput : public efi_stub_test {
 protected:
  GraphicsOutput() { graphics_request = {}; }
  ~GraphicsOutput() override { graphics_request = {}; }

  fake_gop& add_output(std::vector<fake_gop_mode> modes, uint32_t current, bool console_out,
                       uint64_t base = 0x30000000) {
    outputs_.push_back(std::make_unique<fake_gop>(fw(), std::move(modes), current, base));
    outputs_.back()->install(fw(), console_out);
    return *outputs_.back();
  }

  // As the entry does: the size probe, then the call.
  EFI_STATUS configure() {
    UINTN size = 0;
    EXPECT_EQ(boot_services()->LocateHandle(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &size, nullptr),
              EFI_BUFFER_TOO_SMALL);
    std::memset(&record, 0xAF, sizeof(record));
    fw().clear_calls();
    const EFI_STATUS status = configure_graphics_output(&record, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size);
    // The handle buffer and every mode information block are back in the pool.
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
    EXPECT_EQ(fw().clock.open_events(), 0u);
    return status;
  }

  bool record_untouched() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i)
      if (bytes[i] != 0xAF) return false;
    return true;
  }

  // The record as fill_framebuffer_info_record makes it from the output's mode now.
  framebuffer_info_record expected_record(const fake_gop& output) const {
    framebuffer_info_record expected;
    fill_framebuffer_info_record(&expected, output.protocol.Mode);
    return expected;
  }
  void expect_record_of(const fake_gop& output) const {
    const framebuffer_info_record expected = expected_record(output);
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);
  }

  std::vector<std::unique_ptr<fake_gop>> outputs_;
  framebuffer_info_record record;
};

// ---- choosing the output ----

TEST_F(GraphicsOutput, ConsoleOutputIsPreferred) {
  add_output({bgr_mode(800, 600)}, 0, false, 0x30000000);
  fake_gop& console = add_output({bgr_mode(1024, 768)}, 0, true, 0x50000000);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  expect_record_of(console);
  EXPECT_EQ(record.base_low, 0x50000000u);
}

TEST_F(GraphicsOutput, WithoutConsoleOutputTheFirstUsableIsChosen) {
  add_output({blt_mode(1280, 800)}, 0, false, 0x20000000);
  fake_gop& first_usable = add_output({rgb_mode(800, 600)}, 0, false, 0x30000000);
  add_output({rgb_mode(1024, 768)}, 0, false, 0x50000000);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  expect_record_of(first_usable);
}

TEST_F(GraphicsOutput, UnusableCurrentModeIsNeverChosenEvenForTheConsole) {
  add_output({blt_mode(1280, 800)}, 0, true, 0x20000000);
  add_output({{640, 480, -1}}, 0, true, 0x28000000);  // a negative format is no usable format
  fake_gop& usable = add_output({bgr_mode(800, 600)}, 0, false, 0x30000000);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  expect_record_of(usable);
}

TEST_F(GraphicsOutput, NoUsableOutputIsNotFound) {
  add_output({blt_mode(1280, 800)}, 0, true);
  add_output({{640, 480, 4}}, 0, false);
  EXPECT_EQ(configure(), EFI_NOT_FOUND);
  EXPECT_TRUE(record_untouched());
}

TEST_F(GraphicsOutput, HandleWhoseProtocolCannotBeOpenedIsPassedOver) {
  add_output({bgr_mode(800, 600)}, 0, true, 0x30000000);
  fake_gop& second = add_output({bgr_mode(1024, 768)}, 0, false, 0x50000000);
  fw().fail_call("HandleProtocol", 1, EFI_UNSUPPORTED);  // counted from configure's first call
  UINTN size = 0;
  boot_services()->LocateHandle(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &size, nullptr);
  std::memset(&record, 0xAF, sizeof(record));
  EXPECT_EQ(configure_graphics_output(&record, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size), EFI_SUCCESS);
  expect_record_of(second);
}

struct service_failure {
  const char* service;
  EFI_STATUS status;
};

TEST_F(GraphicsOutput, FailuresOfTheHandleBufferAreReturned) {
  for (const service_failure& f : {service_failure{"AllocatePool", EFI_OUT_OF_RESOURCES},
                                   service_failure{"LocateHandle", EFI_DEVICE_ERROR}}) {
    restart_firmware();
    outputs_.clear();
    add_output({bgr_mode(800, 600)}, 0, true);
    UINTN size = 0;
    boot_services()->LocateHandle(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &size, nullptr);
    fw().fail_call(f.service, 1, f.status);
    std::memset(&record, 0xAF, sizeof(record));
    EXPECT_EQ(configure_graphics_output(&record, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size), f.status) << f.service;
    EXPECT_TRUE(record_untouched()) << f.service;
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << f.service;
  }
}

TEST_F(GraphicsOutput, OutputAddedSinceTheProbeMakesTheBufferTooSmall) {
  add_output({bgr_mode(800, 600)}, 0, true);
  UINTN size = 0;
  boot_services()->LocateHandle(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &size, nullptr);
  add_output({bgr_mode(1024, 768)}, 0, false);
  EXPECT_EQ(configure_graphics_output(&record, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(GraphicsOutput, ReportedSizeBeyondTheBufferIsNotWalked) {
  fake_gop& only = add_output({bgr_mode(800, 600)}, 0, true);
  // A firmware that fills the buffer but reports a larger size.
  fw().hooks.LocateHandle = [&](EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                                EFI_HANDLE* buffer) {
    const EFI_STATUS status = fw().handles.locate_handle(type, protocol, key, size, buffer);
    if (status == EFI_SUCCESS) *size += 64 * sizeof(EFI_HANDLE);
    return status;
  };
  EXPECT_EQ(configure(), EFI_SUCCESS);
  expect_record_of(only);
}

// ---- choosing the mode ----

// The modes of the request tests; mode 1 is current.
std::vector<fake_gop_mode> request_modes() {
  return {
      bgr_mode(1024, 768),                                          // 0
      bgr_mode(800, 600),                                           // 1 (current)
      rgb_mode(1024, 768),                                          // 2
      bitmask_mode(1024, 768, {0xF800, 0x07E0, 0x001F, 0}),         // 3: 16 bits
      bitmask_mode(1280, 1024, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),  // 4: 32 bits
      blt_mode(1920, 1080),                                         // 5
      {1600, 1200, 0, {}, 0, true},                                 // 6: QueryMode fails
      {640, 480, -1},                                               // 7: negative format
  };
}

struct request_case {
  const char* name;
  graphics_request_record request;
  uint32_t mode_in_force;
  std::string message;
};

class GraphicsRequest : public GraphicsOutput, public testing::WithParamInterface<request_case> {};

TEST_P(GraphicsRequest, SetsTheChosenModeAndDescribesIt) {
  const request_case& c = GetParam();
  fake_gop& output = add_output(request_modes(), 1, true);
  graphics_request = c.request;
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(output.current(), c.mode_in_force);
  if (c.mode_in_force == 1) {
    EXPECT_TRUE(output.set.empty());
  } else {
    EXPECT_EQ(output.set, (std::vector<uint32_t>{c.mode_in_force}));
  }
  expect_record_of(output);
  EXPECT_EQ(fw().console.text(), c.message.empty() ? "" : "EFI stub: ERROR: " + c.message + "\r\n");
}

graphics_request_record by_mode(uint32_t mode) { return {graphics_request_mode, mode, 0, -1, 0}; }
graphics_request_record by_size(uint32_t width, uint32_t height, int32_t format = -1, uint8_t depth = 0) {
  return {graphics_request_resolution, width, height, format, depth};
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GraphicsRequest,
    testing::Values(
        request_case{"None", {}, 1, ""}, request_case{"UnknownKind", {9, 2, 0, -1, 0}, 1, ""},
        request_case{"ModeNumber", by_mode(2), 2, ""},
        request_case{"ModeBitMask", by_mode(3), 3, ""},
        request_case{"ModeAtMaxMode", by_mode(8), 1, "Requested mode is invalid"},
        request_case{"ModeFarAbove", by_mode(0xFFFFFFFF), 1, "Requested mode is invalid"},
        request_case{"ModeQueryFails", by_mode(6), 1, "Couldn't get mode information"},
        request_case{"ModeBltOnly", by_mode(5), 1, "Invalid PixelFormat"},
        request_case{"ModeNegativeFormat", by_mode(7), 1, "Invalid PixelFormat"},
        // The first matching mode in number order.
        request_case{"Resolution", by_size(1024, 768), 0, ""},
        request_case{"ResolutionRgb", by_size(1024, 768, 0), 2, ""},
        request_case{"ResolutionBgr", by_size(1024, 768, 1), 0, ""},
        request_case{"ResolutionDepth16", by_size(1024, 768, -1, 16), 3, ""},
        request_case{"ResolutionDepth32", by_size(1024, 768, -1, 32), 0, ""},
        request_case{"ResolutionBitMask32", by_size(1280, 1024, -1, 32), 4, ""},
        // A suffix never matches a bit-mask mode; 24 bits match no mode.
        request_case{"ResolutionRgbNotBitMask", by_size(1280, 1024, 0), 1, "Couldn't find requested mode"},
        request_case{"ResolutionDepth24", by_size(1024, 768, -1, 24), 1, "Couldn't find requested mode"},
        request_case{"ResolutionOfBltMode", by_size(1920, 1080), 1, "Couldn't find requested mode"},
        request_case{"ResolutionOfFailedQuery", by_size(1600, 1200), 1, "Couldn't find requested mode"},
        request_case{"ResolutionOfNegativeFormat", by_size(640, 480), 1, "Couldn't find requested mode"},
        // The largest area wins even at 32 bits against 16.
        request_case{"Auto", {graphics_request_auto, 0, 0, -1, 0}, 4, ""}),
    [](const testing::TestParamInfo<request_case>& info) { return info.param.name; });

TEST_F(GraphicsOutput, ModeRequestForTheCurrentModeQueriesAndSetsNothing) {
  fake_gop& output = add_output(request_modes(), 1, true);
  graphics_request = by_mode(1);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_TRUE(output.queried.empty());
  EXPECT_TRUE(output.set.empty());
}

TEST_F(GraphicsOutput, ResolutionOfTheCurrentModeKeepsItOverALowerMatch) {
  fake_gop& output = add_output({bgr_mode(1024, 768), bgr_mode(800, 600), bgr_mode(1024, 768)}, 2, true);
  graphics_request = by_size(1024, 768);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(output.current(), 2u);
  EXPECT_TRUE(output.queried.empty());
  EXPECT_TRUE(output.set.empty());
}

struct auto_case {
  const char* name;
  std::vector<fake_gop_mode> modes;
  uint32_t current;
  uint32_t chosen;
};

class GraphicsAuto : public GraphicsOutput, public testing::WithParamInterface<auto_case> {};

TEST_P(GraphicsAuto, LargestAreaThenDepthThenCurrentThenLowest) {
  const auto_case& c = GetParam();
  fake_gop& output = add_output(c.modes, c.current, true);
  graphics_request = {graphics_request_auto, 0, 0, -1, 0};
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(output.current(), c.chosen);
  expect_record_of(output);
  EXPECT_EQ(fw().console.text(), "");
}

const EFI_PIXEL_BITMASK masks_565 = {0xF800, 0x07E0, 0x001F, 0};

INSTANTIATE_TEST_SUITE_P(
    Modes, GraphicsAuto,
    testing::Values(
        auto_case{"AreaBeforeDepth", {bgr_mode(1024, 768), bitmask_mode(1280, 1024, masks_565)}, 0, 1},
        auto_case{"DeeperOfEqualArea", {bitmask_mode(1024, 768, masks_565), rgb_mode(1024, 768)}, 0, 1},
        auto_case{"EqualStaysCurrent", {rgb_mode(1024, 768), bgr_mode(800, 600), bgr_mode(1024, 768)}, 2, 2},
        auto_case{"EqualLowestNumber", {bgr_mode(800, 600), rgb_mode(1024, 768), bgr_mode(1024, 768)}, 0, 1},
        auto_case{"UnusableNeverChosen",
                  {bgr_mode(800, 600), blt_mode(1920, 1080), {2560, 1440, -1}, {4096, 2160, 0, {}, 0, true}},
                  0,
                  0}),
    [](const testing::TestParamInfo<auto_case>& info) { return info.param.name; });

TEST_F(GraphicsOutput, FailedSetModeStillDescribesTheModeInForce) {
  fake_gop& output = add_output(request_modes(), 1, true);
  graphics_request = by_mode(2);
  fw().fail_call("GOP.SetMode", 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(output.current(), 1u);
  EXPECT_EQ(output.set, (std::vector<uint32_t>{2}));
  expect_record_of(output);
  EXPECT_EQ(record.width, 800);
  EXPECT_EQ(fw().console.text(), "EFI stub: ERROR: Failed to set requested mode\r\n");
}

// ---- the listing ----

const std::string listing_of_request_modes =
    "Available graphics modes are 0-7\r\n"
    "  * = current mode\r\n"
    "  - = unusable mode\r\n"
    "Mode   0   : Resolution 1024x768-bgr\r\n"
    "Mode   1 * : Resolution 800x600-bgr\r\n"
    "Mode   2   : Resolution 1024x768-rgb\r\n"
    "Mode   3   : Resolution 1024x768-16\r\n"
    "Mode   4   : Resolution 1280x1024-32\r\n"
    "Mode   5  -: Resolution 1920x1080-blt\r\n"
    "Mode   7  -: Resolution 640x480-xxx\r\n"
    "\r\nPress any key to continue (or wait 10 seconds)\r\n";

TEST_F(GraphicsOutput, ListingWaitsForAKey) {
  fake_gop& output = add_output(request_modes(), 1, true);
  graphics_request = {graphics_request_list, 0, 0, -1, 0};
  fw().console.queue_char(u'x', 15000000);  // 1.5 seconds in
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(fw().console.text(), listing_of_request_modes);
  EXPECT_EQ(fw().clock.now(), 15000000u);
  EXPECT_EQ(fw().console.keys_left(), 0u);
  EXPECT_EQ(output.current(), 1u);
  EXPECT_TRUE(output.set.empty());
  expect_record_of(output);
}

TEST_F(GraphicsOutput, ListingWithoutAKeyWaitsTenSeconds) {
  add_output(request_modes(), 1, true);
  graphics_request = {graphics_request_list, 0, 0, -1, 0};
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(fw().console.text(), listing_of_request_modes);
  EXPECT_EQ(fw().clock.now(), ten_seconds);
  EXPECT_EQ(fw().clock.stalled(), 0u);
}

TEST_F(GraphicsOutput, ListingWithoutConsoleInputStallsTenSeconds) {
  add_output({bgr_mode(800, 600)}, 0, true);
  graphics_request = {graphics_request_list, 0, 0, -1, 0};
  system_table->ConIn = nullptr;
  EXPECT_EQ(configure(), EFI_SUCCESS);
  EXPECT_EQ(fw().console.text(),
            "Available graphics modes are 0-0\r\n  * = current mode\r\n  - = unusable mode\r\n"
            "Mode   0 * : Resolution 800x600-bgr\r\n"
            "\r\nPress any key to continue (or wait 10 seconds)\r\n"
            "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\r\n");
  EXPECT_EQ(fw().clock.stalled(), ten_seconds);
}

// ---- wait_for_key_or_timeout ----

class KeyWait : public efi_stub_test {};

TEST_F(KeyWait, KeyBeforeTheTimeout) {
  fw().console.queue_key({0x17, u'q'}, 2000);
  EFI_INPUT_KEY key{};
  EXPECT_EQ(wait_for_key_or_timeout(1000, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, 0x17);
  EXPECT_EQ(key.UnicodeChar, u'q');
  EXPECT_EQ(fw().clock.now(), 2000u);
  ASSERT_EQ(fw().clock.timer_calls().size(), 1u);
  EXPECT_EQ(fw().clock.timer_calls()[0].type, TimerRelative);
  EXPECT_EQ(fw().clock.timer_calls()[0].trigger_time, 10000u);  // 1 ms in 100 ns units
  EXPECT_EQ(fw().clock.open_events(), 0u);
}

TEST_F(KeyWait, TimeoutBeforeTheKey) {
  fw().console.queue_char(u'q', 20001);
  EFI_INPUT_KEY key{0x55, u'z'};
  EXPECT_EQ(wait_for_key_or_timeout(2000, &key), EFI_TIMEOUT);
  EXPECT_EQ(key.UnicodeChar, u'z');
  EXPECT_EQ(fw().clock.now(), 20000u);
  EXPECT_EQ(fw().console.keys_left(), 1u);
  EXPECT_EQ(fw().clock.open_events(), 0u);
}

TEST_F(KeyWait, LongestTimeoutDoesNotWrap) {
  EFI_INPUT_KEY key{};
  EXPECT_EQ(wait_for_key_or_timeout(0xFFFFFFFF, &key), EFI_TIMEOUT);
  EXPECT_EQ(fw().clock.timer_calls()[0].trigger_time, 0xFFFFFFFFull * 10);
}

TEST_F(KeyWait, NoConsoleInput) {
  system_table->ConIn = nullptr;
  EFI_INPUT_KEY key{};
  EXPECT_EQ(wait_for_key_or_timeout(1000, &key), EFI_UNSUPPORTED);
  EXPECT_EQ(fw().call_count("CreateEvent"), 0u);
}

TEST_F(KeyWait, FailingServicesCloseTheTimerAndReturnTheirStatus) {
  for (const char* service : {"CreateEvent", "SetTimer", "WaitForEvent", "ConIn.ReadKeyStroke"}) {
    restart_firmware();
    fw().console.queue_char(u'q', 10);
    fw().fail_call(service, 1, EFI_DEVICE_ERROR);
    EFI_INPUT_KEY key{};
    EXPECT_EQ(wait_for_key_or_timeout(1000, &key), EFI_DEVICE_ERROR) << service;
    EXPECT_EQ(fw().clock.open_events(), 0u) << service;
  }
}

}  // namespace
