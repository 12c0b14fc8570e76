#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/memory/kernel_region.h"
#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"

namespace {

constexpr uint32_t arena = 0x40000000;
constexpr uint32_t mib = 0x100000;

class kernel_region_test : public efi_stub_test {
 protected:
  // A firmware whose first free memory starts at first_free.
  void restart_with_free_memory_at(uint32_t first_free) {
    fake_firmware_config config;
    if (first_free > arena) config.regions.push_back({EfiReservedMemoryType, arena, (first_free - arena) / 4096});
    config.regions.push_back({EfiConventionalMemory, first_free, (arena + config.arena_size - first_free) / 4096});
    restart_firmware(config);
  }

  std::vector<std::pair<uint64_t, uint64_t>> freed_pages() {
    std::vector<std::pair<uint64_t, uint64_t>> list;  // address, pages
    for (const fake_page_call& c : fw().memory.page_calls())
      if (!c.allocate) list.push_back({c.requested, c.pages});
    return list;
  }
};

TEST_F(kernel_region_test, places_kernel_base_by_where_free_memory_starts) {
  const uint32_t boundary = arena + 0x400000;
  struct {
    const char* name;
    uint32_t first_free;
    uint32_t kernel_base;
    std::vector<std::pair<uint64_t, uint64_t>> freed;
    std::string shown;
  } cases[] = {
      {"on a 2 MiB boundary", boundary, boundary, {{boundary, 3}, {boundary + 0x3000 + 32 * mib, 509}}, ""},
      {"0x3000 above a boundary", boundary + 0x3000, boundary, {{boundary + 0x3000 + 32 * mib, 512}}, ""},
      {"0x4000 above a boundary",
       boundary + 0x4000,
       boundary + 2 * mib,
       {{boundary + 0x4000, 511}, {boundary + 2 * mib + 0x3000 + 32 * mib, 1}},
       "EFI stub: Free memory starts at 0x40404000, setting kernel_base to 0x40600000\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart_with_free_memory_at(c.first_free);
    address32 kernel = 0, reserve = 0;
    size32 size = 0;
    ASSERT_EQ(reserve_kernel_region(&kernel, &reserve, &size), EFI_SUCCESS);
    EXPECT_EQ(kernel, c.kernel_base + 0x8000);
    EXPECT_EQ(reserve, c.kernel_base + 0x3000);
    EXPECT_EQ(size, 32 * mib);
    // One first-fit allocation of 34 MiB, then the releases.
    ASSERT_EQ(fw().memory.page_calls().size(), 1 + c.freed.size());
    EXPECT_EQ(fw().memory.page_calls()[0].requested, c.first_free);
    EXPECT_EQ(fw().memory.page_calls()[0].pages, 34 * mib / 4096);
    EXPECT_EQ(freed_pages(), c.freed);
    std::vector<fake_allocation> live = fw().memory.live_allocations();
    ASSERT_EQ(live.size(), 1u) << fw().memory.describe_live_allocations();
    EXPECT_EQ(live[0].start, reserve);
    EXPECT_EQ(live[0].pages, 32 * mib / 4096);
    EXPECT_EQ(live[0].type, EfiLoaderData);
    EXPECT_EQ(fw().console.text(), c.shown);
  }
}

TEST_F(kernel_region_test, debug_line_shows_with_debug_messages) {
  stub_settings.log_level = 10;
  address32 kernel = 0, reserve = 0;
  size32 size = 0;
  ASSERT_EQ(reserve_kernel_region(&kernel, &reserve, &size), EFI_SUCCESS);
  EXPECT_EQ(fw().console.text(), "EFI stub: DEBUG: image addr == 0x40008000, reserve_addr == 0x40003000\r\n");
}

// The unpacked kernel starts 0x5000 bytes into the range and must end inside it.
TEST_F(kernel_region_test, range_grows_with_a_kernel_that_does_not_fit_32_mib) {
  struct {
    uint32_t inflated;
    uint32_t reserve;
  } cases[] = {
      {0, 32 * mib},
      {32 * mib - 0x5000, 32 * mib},
      {32 * mib - 0x5000 + 1, 34 * mib},
      {100 * mib, 102 * mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inflated);
    restart_firmware();
    fake_boot_wrapper.inflated_size = c.inflated;
    address32 kernel = 0, reserve = 0;
    size32 size = 0;
    ASSERT_EQ(reserve_kernel_region(&kernel, &reserve, &size), EFI_SUCCESS);
    EXPECT_EQ(size, c.reserve);
    EXPECT_LE(uint64_t(kernel) + c.inflated, uint64_t(reserve) + size);
    EXPECT_EQ(fw().memory.page_calls()[0].pages, (c.reserve + 2 * mib) / 4096);
    std::vector<fake_allocation> live = fw().memory.live_allocations();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].start, reserve);
    EXPECT_EQ(live[0].pages * 4096, size);
  }
}

TEST_F(kernel_region_test, failures_print_the_error_and_write_nothing) {
  struct {
    const char* name;
    uint32_t arena_size;
    uint32_t inflated;
    EFI_STATUS status;
  } cases[] = {
      {"no 34 MiB of free memory", 32 * mib, 0x00E00000, EFI_NOT_FOUND},
      {"a kernel no 32-bit range can hold", 256 * mib, 0xFFFFF000, EFI_OUT_OF_RESOURCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_firmware_config config;
    config.arena_size = c.arena_size;
    restart_firmware(config);
    fake_boot_wrapper.inflated_size = c.inflated;
    address32 kernel = 1, reserve = 2;
    size32 size = 3;
    EXPECT_EQ(reserve_kernel_region(&kernel, &reserve, &size), c.status);
    EXPECT_EQ(kernel, 1u);
    EXPECT_EQ(reserve, 2u);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
    EXPECT_EQ(fw().console.text(), "EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\r\n");
  }
}

}  // namespace
