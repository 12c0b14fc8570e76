/*
 * Tests the stub's memory helpers against a fake firmware: fetching the memory map, allocating and
 * releasing pages, first-fit placement above a minimum, and finding a configuration table. A test
 * prepares the fake with a memory layout, with a failure for the nth call of a service, or with a
 * hook that answers in the service's place, and then calls the helper. Checks cover the returned
 * status and outputs, the firmware calls made and the allocations still live. Hooks and planned
 * failures belong to the running fake, so they are set after a restart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "efi/memory/memory_services.h"
#include "support/efi_stub_test.h"

namespace {

constexpr uint64_t mib = 0x100000;
// Has to match where the fake puts its free memory by default: small_alignments_are_page_alignment
// restarts without regions of its own and still expects addresses counted from here.
constexpr uint32_t arena = 0x40000000;

class memory_test : public efi_stub_test {
 protected:
  // A firmware whose map holds count descriptors of descriptor_size bytes once the stub
  // holds one pool block (the fetch's own buffer): filler regions make up the number.
  void restart_with_map_of(size_t count, uint32_t descriptor_size) {
    fake_firmware_config config;
    config.descriptor_size = descriptor_size;
    restart_firmware(config);
    // The first start is a measurement of how many descriptors the fake needs by itself; the 1 is
    // for the pool block. If base came to 5, a count of 20 would take 15 fillers.
    size_t base = fw().memory.descriptor_count() + 1;
    // A fatal assertion ends this helper but not the test that called it, which would go on with
    // the firmware of the first start.
    ASSERT_LE(base, count);
    // Conventional memory is what the fetch's buffer comes from; reserved fillers alone could not
    // supply it.
    config.regions.push_back({EfiConventionalMemory, arena, config.arena_size / 4096});
    // Filler i is one page at 0x10000000 + i * 0x2000, so a page is left out between neighbours
    // and two fillers never form one contiguous range.
    for (size_t i = 0; base + i < count; ++i) config.regions.push_back({EfiReservedMemoryType, 0x10000000 + i * 0x2000, 1});
    restart_firmware(config);
  }

  // The null and zero defaults make an output that the fetch did not write show up in the checks.
  struct fetched {
    EFI_STATUS status;
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    UINTN map_size = 0;
    UINTN descriptor_size = 0;
    UINT32 version = 0;
    UINTN key = 0;
    UINTN buffer_size = 0;
  };
  fetched fetch() {
    fetched f{};
    // The braces fill the argument by position. Version comes before key here, while GetMemoryMap
    // itself takes the key first.
    f.status = fetch_memory_map({&f.map, &f.map_size, &f.descriptor_size, &f.version, &f.key, &f.buffer_size});
    return f;
  }
};

// ---- fetch_memory_map

TEST_F(memory_test, fetch_of_a_small_map_takes_one_attempt) {
  restart_with_map_of(20, 40);
  fetched f = fetch();
  ASSERT_EQ(f.status, EFI_SUCCESS);
  EXPECT_EQ(f.map_size, 800u);
  // The first buffer is 1280 bytes, 32 descriptors of 40. The map takes 20 * 40 = 800, so 480
  // bytes or 12 descriptors stay spare and no retry is due.
  EXPECT_EQ(f.buffer_size, 1280u);
  EXPECT_EQ(f.descriptor_size, 40u);
  EXPECT_EQ(f.version, 1u);
  // Equal only if the map did not change after it was read. ExitBootServices refuses an outdated
  // key, so the buffer has to be allocated before the map is read into it.
  EXPECT_EQ(f.key, fw().memory.map_key());
  EXPECT_EQ(fw().calls(), (std::vector<std::string>{"AllocatePool", "GetMemoryMap"}));
  const fake_allocation* block = fw().memory.pool_block(f.map);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->pool_size, 1280u);
  EXPECT_EQ(block->type, EfiLoaderData);
  EXPECT_EQ(f.map[0].PhysicalStart, fw().memory.memory_map()[0].PhysicalStart);
  EXPECT_EQ(boot_services()->FreePool(f.map), EFI_SUCCESS);
}

// A retry buffer is the reported map size plus eight descriptors: 1280 + 8 * 40 = 1600, and 1440 +
// 8 * 48 = 1824. The last two cases mark the edge: 24 descriptors leave 1280 - 960 = 320 bytes,
// exactly eight, while 25 leave 280, only seven, and lead to a second buffer of 1000 + 320 = 1320.
TEST_F(memory_test, fetch_retries_until_eight_descriptors_are_spare) {
  struct {
    size_t descriptors;
    uint32_t descriptor_size;
    UINTN map_size;
    UINTN buffer_size;
    std::vector<std::string> calls;
  } cases[] = {
      // Fits the first buffer exactly, with no room left: one retry.
      {32, 40, 1280, 1600, {"AllocatePool", "GetMemoryMap", "FreePool", "AllocatePool", "GetMemoryMap"}},
      // Does not fit: the retry is sized from the reported map and descriptor size.
      {30, 48, 1440, 1824, {"AllocatePool", "GetMemoryMap", "FreePool", "AllocatePool", "GetMemoryMap"}},
      {24, 40, 960, 1280, {"AllocatePool", "GetMemoryMap"}},
      {25, 40, 1000, 1320, {"AllocatePool", "GetMemoryMap", "FreePool", "AllocatePool", "GetMemoryMap"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptors);
    restart_with_map_of(c.descriptors, c.descriptor_size);
    fetched f = fetch();
    ASSERT_EQ(f.status, EFI_SUCCESS);
    EXPECT_EQ(f.map_size, c.map_size);
    EXPECT_EQ(f.buffer_size, c.buffer_size);
    EXPECT_EQ(f.descriptor_size, c.descriptor_size);
    EXPECT_EQ(fw().calls(), c.calls);
    // One live block means that the buffer of a rejected attempt was released and not just
    // replaced.
    ASSERT_EQ(fw().memory.live_allocations().size(), 1u);
    EXPECT_EQ(fw().memory.pool_block(f.map)->pool_size, c.buffer_size);
  }
}

TEST_F(memory_test, fetch_without_key_or_version) {
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0, descriptor_size = 0, buffer_size = 0;
  ASSERT_EQ(fetch_memory_map({&map, &map_size, &descriptor_size, nullptr, nullptr, &buffer_size}), EFI_SUCCESS);
  // The fake's default descriptor size is larger than the 40-byte structure, so a map has to be
  // walked in steps of descriptor_size and not of sizeof.
  EXPECT_EQ(descriptor_size, 48u);
  EXPECT_EQ(boot_services()->FreePool(map), EFI_SUCCESS);
}

TEST_F(memory_test, fetch_failures_leave_nothing_allocated) {
  using hook = std::function<EFI_STATUS(UINTN*, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*)>;
  struct {
    const char* name;
    // Stands in for GetMemoryMap. On entry *size is the buffer size the fetch offers, on return
    // the map size the firmware claims.
    hook answer;
    EFI_STATUS status;
  } cases[] = {
      {"firmware error", [](UINTN*, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*) { return EFI_DEVICE_ERROR; },
       EFI_DEVICE_ERROR},
      {"descriptor size 0 with success",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size = 0;
         *d = 0;
         return EFI_SUCCESS;
       },
       EFI_UNSUPPORTED},
      {"descriptor size 0 with buffer too small",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size = 4000;
         *d = 0;
         // A too-small answer normally leads to a retry, but eight spare descriptors of size 0
         // would add nothing, and such a map could not be walked.
         return EFI_BUFFER_TOO_SMALL;
       },
       EFI_UNSUPPORTED},
      {"descriptor size unwritten",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*) {
         *size = 400;
         // The descriptor size stays what it was before the call, so the expected status depends
         // on the fetch giving it a defined start value.
         return EFI_SUCCESS;
       },
       EFI_UNSUPPORTED},
      {"descriptor smaller than the UEFI layout",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size = 400;
         *d = 39;
         // Type, padding and four 64-bit fields take 40 bytes; at 39 the last field of one
         // descriptor would overlap the next.
         return EFI_SUCCESS;
       },
       EFI_UNSUPPORTED},
      {"map larger than its buffer",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size += 48;
         *d = 48;
         // Success with 48 bytes more than the buffer holds: accepting it would send readers of
         // the map past the end of the block.
         return EFI_SUCCESS;
       },
       EFI_UNSUPPORTED},
      {"map that never fits",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size += 100 * 48;
         *d = 48;
         // The claim is always 4800 bytes above the offer, so a larger buffer never catches up and
         // the fetch has to stop by itself.
         return EFI_BUFFER_TOO_SMALL;
       },
       EFI_BUFFER_TOO_SMALL},
      {"size that would wrap the buffer size",
       [](UINTN* size, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN* d, UINT32*) {
         *size = 0xFFFFFF00;
         *d = 48;
         // Eight spare descriptors are 384 bytes, and 0xFFFFFF00 + 0x180 = 0x100000080. Held in 32
         // bits that would be a buffer of 0x80 bytes.
         return EFI_BUFFER_TOO_SMALL;
       },
       EFI_OUT_OF_RESOURCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart_firmware();
    fw().hooks.GetMemoryMap = c.answer;
    EXPECT_EQ(fetch().status, c.status);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
    // An upper bound on the retries, which leaves their exact number open.
    EXPECT_LE(fw().call_count("GetMemoryMap"), 8u);
  }
}

TEST_F(memory_test, fetch_passes_on_a_pool_failure) {
  fw().fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fetch().status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw().call_count("GetMemoryMap"), 0u);
  // 40 descriptors of 40 bytes take 1600 bytes, more than the first 1280, so there is a second
  // AllocatePool to fail. The first buffer must be gone by then.
  restart_with_map_of(40, 40);
  fw().fail_call("AllocatePool", 2, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fetch().status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

// ---- allocate_pages_below and release_pages

TEST_F(memory_test, allocate_pages_below_asks_for_whole_pages_under_the_limit) {
  struct {
    uint32_t size;
    uint32_t max_address;
    // The size rounded up to pages of 4096 bytes. The sum needs more than 32 bits: 0xFFFFF001 +
    // 0xFFF is 2^32, which would wrap to 0 pages instead of 0x100000.
    uint64_t pages;
    // The limit is inclusive and cut back to the end of a whole page. 0x40100000 covers one byte
    // of its page and gives 0x400FFFFF; 0x40100FFF already ends a page and stays as it is.
    uint64_t highest;
    EFI_STATUS status;  // with the fake's arena at 0x40000000..0x50000000
  } cases[] = {
      {0x200000, 0xFFFFFFFF, 512, 0xFFFFFFFF, EFI_SUCCESS},
      {1, 0x20000000, 1, 0x1FFFFFFF, EFI_OUT_OF_RESOURCES},
      {1, 0x40100000, 1, 0x400FFFFF, EFI_SUCCESS},
      {4097, 0x40100FFF, 2, 0x40100FFF, EFI_SUCCESS},
      {0xFFFFF001, 0xFFFFFFFF, 0x100000, 0xFFFFFFFF, EFI_OUT_OF_RESOURCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    restart_firmware();
    // A marker that a failed call has to leave in place.
    address32 address = 0x12345678;
    EXPECT_EQ(allocate_pages_below(c.size, &address, c.max_address), c.status);
    ASSERT_EQ(fw().memory.page_calls().size(), 1u);
    const fake_page_call& call = fw().memory.page_calls()[0];
    EXPECT_EQ(call.allocate_type, AllocateMaxAddress);
    EXPECT_EQ(call.memory_type, EfiLoaderData);
    EXPECT_EQ(call.pages, c.pages);
    EXPECT_EQ(call.requested, c.highest);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(address, call.address);
      EXPECT_LE(uint64_t(address) + c.pages * 4096 - 1, c.highest);
    } else {
      EXPECT_EQ(address, 0x12345678u);
    }
  }
}

TEST_F(memory_test, allocate_pages_below_a_limit_inside_the_first_page_fails) {
  // Even 0xFFE is one byte short of a whole page. Cutting these limits back to a page end would
  // give 0 - 1, which wraps to the highest address and would allow everything, so the firmware
  // must not be asked.
  for (uint32_t limit : {0u, 0x800u, 0xFFEu}) {
    address32 address = 7;
    EXPECT_NE(allocate_pages_below(4096, &address, limit), EFI_SUCCESS);
    EXPECT_EQ(address, 7u);
  }
  EXPECT_EQ(fw().call_count("AllocatePages"), 0u);
}

TEST_F(memory_test, allocate_pages_below_refuses_pages_the_firmware_put_above_the_limit) {
  std::vector<std::pair<uint64_t, uint64_t>> freed;
  // This address needs 33 bits. Cut to an address32 it would be 0 and look as if it lay below the
  // limit, so the comparison has to use the full value.
  fw().hooks.AllocatePages = [](EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, EFI_PHYSICAL_ADDRESS* memory) {
    *memory = 0x100000000ull;
    return EFI_SUCCESS;
  };
  fw().hooks.FreePages = [&](EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    freed.push_back({memory, pages});
    return EFI_SUCCESS;
  };
  address32 address = 7;
  EXPECT_NE(allocate_pages_below(8192, &address, 0xFFFFFFFF), EFI_SUCCESS);
  EXPECT_EQ(address, 7u);
  // The refused block is given back at its full address with the page count of the request: 8192 /
  // 4096 = 2.
  EXPECT_EQ(freed, (std::vector<std::pair<uint64_t, uint64_t>>{{0x100000000ull, 2}}));
}

TEST_F(memory_test, allocate_pages_below_passes_on_a_failure) {
  fw().fail_call("AllocatePages", 1, EFI_NOT_FOUND);
  address32 address = 7;
  EXPECT_EQ(allocate_pages_below(4096, &address, 0xFFFFFFFF), EFI_NOT_FOUND);
  EXPECT_EQ(address, 7u);
}

TEST_F(memory_test, release_pages_frees_the_pages_of_the_size) {
  std::vector<std::pair<uint64_t, uint64_t>> freed;
  fw().hooks.FreePages = [&](EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    freed.push_back({memory, pages});
    return EFI_SUCCESS;
  };
  // Size 0 means that there is nothing to free, and the firmware is not called.
  release_pages(0, 0x40000000);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(fw().call_count("FreePages"), 0u);
  release_pages(4097, 0x40000000);
  release_pages(4096, 0x40010000);
  // Rounding up takes 64 bits here too: 0xFFFFFFFF gives 0x100000 pages, while a 32-bit sum would
  // wrap and give 0.
  release_pages(0xFFFFFFFF, 0x1000);
  EXPECT_EQ(freed, (std::vector<std::pair<uint64_t, uint64_t>>{
                       {0x40000000, 2}, {0x40010000, 1}, {0x1000, 0x100000}}));
}

TEST_F(memory_test, released_pages_go_back_to_the_firmware) {
  address32 address = 0;
  // 3 * 4096 - 5 = 12283 bytes round up to 3 pages. Release does the same rounding, so a caller
  // passes back the byte size it asked for and not a page count.
  ASSERT_EQ(allocate_pages_below(3 * 4096 - 5, &address, 0xFFFFFFFF), EFI_SUCCESS);
  EXPECT_EQ(fw().memory.page_count(EfiLoaderData), 3u);
  release_pages(3 * 4096 - 5, address);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

// ---- allocate_first_fit_above

class first_fit_test : public memory_test {
 protected:
  // A firmware whose conventional memory is the given regions (the firmware's own
  // tables go to the top of the last one).
  void restart_with(std::vector<fake_memory_region> regions) {
    fake_firmware_config config;
    config.regions = std::move(regions);
    restart_firmware(config);
  }
  // Nothing is left but the pages that were allocated.
  void expect_only_pages_at(uint64_t start, uint64_t pages) {
    std::vector<fake_allocation> live = fw().memory.live_allocations();
    // The search also fetches a memory map into a pool block; a count of 1 shows that this buffer
    // was freed again.
    ASSERT_EQ(live.size(), 1u) << fw().memory.describe_live_allocations();
    EXPECT_EQ(live[0].kind, fake_allocation_kind::pages);
    EXPECT_EQ(live[0].type, EfiLoaderData);
    EXPECT_EQ(live[0].start, start);
    EXPECT_EQ(live[0].pages, pages);
  }
};

TEST_F(first_fit_test, aligns_inside_the_first_region_that_fits) {
  const uint64_t b = arena + 0x200000;  // a 2 MiB boundary
  // Free memory starts one page behind the boundary b, so the start is rounded up to b + 0x200000.
  // The 16 MiB then end at b + 0x1200000, well inside the first free region, which ends at b +
  // 0x3001000. The second free region must not be chosen although it is larger.
  restart_with({{EfiReservedMemoryType, arena, (b + 0x1000 - arena) / 4096},
                {EfiConventionalMemory, b + 0x1000, 0x3000},
                {EfiConventionalMemory, b + 0x1000 + 0x3000 * 4096ull, 0x8000}});
  address32 address = 0;
  ASSERT_EQ(allocate_first_fit_above(0x1000000, 0x200000, &address, 0), EFI_SUCCESS);
  EXPECT_EQ(address, b + 0x200000);
  expect_only_pages_at(b + 0x200000, 0x1000);
}

TEST_F(first_fit_test, small_alignments_are_page_alignment) {
  for (uint32_t alignment : {0u, 16u, 4096u}) {
    SCOPED_TRACE(alignment);
    restart_firmware();
    address32 address = 0;
    // The minimum arena + 0x1010 is itself a multiple of 16, so honouring an alignment of 16
    // literally would give an address inside a page. 5000 bytes take 2 pages.
    ASSERT_EQ(allocate_first_fit_above(5000, alignment, &address, arena + 0x1010), EFI_SUCCESS);
    EXPECT_EQ(address, arena + 0x2000u);
    expect_only_pages_at(arena + 0x2000, 2);
  }
}

TEST_F(first_fit_test, regions_below_the_minimum_are_tried_from_it) {
  struct {
    uint32_t min_address;
    uint32_t expected;
  } cases[] = {
      {arena + 1 * mib + 1, arena + 1 * mib + 0x1000},  // the rest of the first region fits
      {arena + 3 * mib + 1, arena + 8 * mib},           // the rest is too small: the next region
  };
  for (const auto& c : cases) {
    // The request is 2 MiB. From arena + 1 MiB + 0x1000 it ends 4 KiB past 3 MiB, inside the 4 MiB
    // region. From arena + 3 MiB + 0x1000 less than 1 MiB is left, so the search goes on to 8 MiB.
    restart_with({{EfiConventionalMemory, arena, 4 * mib / 4096},
                  {EfiReservedMemoryType, arena + 4 * mib, 4 * mib / 4096},
                  {EfiConventionalMemory, arena + 8 * mib, 64 * mib / 4096}});
    address32 address = 0;
    ASSERT_EQ(allocate_first_fit_above(2 * mib, 4096, &address, c.min_address), EFI_SUCCESS);
    EXPECT_EQ(address, c.expected);
  }
}

TEST_F(first_fit_test, memory_at_or_above_4_gib_is_never_used) {
  struct {
    const char* name;
    uint64_t below_4_gib;  // of the region that crosses 4 GiB
    EFI_STATUS status;
    uint32_t address;
  } cases[] = {
      {"the part below 4 GiB is too small", 32 * mib, EFI_NOT_FOUND, 0},
      {"the part below 4 GiB fits", 40 * mib, EFI_SUCCESS, 0xFD800000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request of 0x2200000 bytes is 34 MiB. The first region has 16 MiB, the crossing one
    // counts with its 32 or 40 MiB below the line, and the last is big enough but out of reach.
    // With 40 MiB the block starts at 0x100000000 - 0x2800000 = 0xFD800000.
    restart_with({{EfiConventionalMemory, arena, 16 * mib / 4096},
                  {EfiConventionalMemory, 0x100000000ull - c.below_4_gib, (c.below_4_gib + 64 * mib) / 4096},
                  {EfiConventionalMemory, 0x200000000ull, 256 * mib / 4096}});
    address32 address = 0;
    EXPECT_EQ(allocate_first_fit_above(0x2200000, 4096, &address, 0), c.status);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(address, c.address);
      expect_only_pages_at(c.address, 0x2200);
    } else {
      EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
    }
  }
}

TEST_F(first_fit_test, nothing_but_used_memory_gives_not_found) {
  // Memory of the boot services becomes free once they have ended, but it is still in use while
  // the stub allocates, so it counts as taken just like loader data.
  std::vector<EFI_MEMORY_DESCRIPTOR> map = {
      {EfiLoaderData, 0, 0x40000000, 0, 0x10000, 0xF},
      {EfiBootServicesData, 0, 0x50000000, 0, 0x10000, 0xF},
      {EfiBootServicesCode, 0, 0x60000000, 0, 0x10000, 0xF},
  };
  fw().hooks.GetMemoryMap = [&](UINTN* size, EFI_MEMORY_DESCRIPTOR* out, UINTN* key, UINTN* d, UINT32* v) {
    *d = 40;
    *v = 1;
    *key = 1;
    // Follows the GetMemoryMap contract: a buffer that is too small gets the needed size, 3 * 40 =
    // 120 bytes, together with the descriptor size set above.
    if (*size < map.size() * 40) {
      *size = map.size() * 40;
      return EFI_BUFFER_TOO_SMALL;
    }
    memcpy(out, map.data(), map.size() * 40);
    *size = map.size() * 40;
    return EFI_SUCCESS;
  };
  address32 address = 7;
  EXPECT_EQ(allocate_first_fit_above(4096, 4096, &address, 0), EFI_NOT_FOUND);
  EXPECT_EQ(address, 7u);
  EXPECT_EQ(fw().call_count("AllocatePages"), 0u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(first_fit_test, a_refused_address_moves_on_to_the_next_region) {
  restart_with({{EfiConventionalMemory, arena, 4 * mib / 4096},
                {EfiReservedMemoryType, arena + 4 * mib, 4 * mib / 4096},
                {EfiConventionalMemory, arena + 8 * mib, 64 * mib / 4096}});
  // The map lists the first region as free, yet the firmware refuses the pages there. The refusal
  // must not end the search.
  fw().fail_call("AllocatePages", 1, EFI_NOT_FOUND);
  address32 address = 0;
  ASSERT_EQ(allocate_first_fit_above(mib, 4096, &address, 0), EFI_SUCCESS);
  EXPECT_EQ(address, arena + 8 * mib);
  // The counts start anew here: the search above has already made two AllocatePages calls. With
  // both regions refused the result is EFI_NOT_FOUND, and address keeps the value of the earlier
  // success.
  fw().fail_call("AllocatePages", 1, EFI_NOT_FOUND);
  fw().fail_call("AllocatePages", 2, EFI_NOT_FOUND);
  EXPECT_EQ(allocate_first_fit_above(mib, 4096, &address, 0), EFI_NOT_FOUND);
  EXPECT_EQ(address, arena + 8 * mib);
}

TEST_F(first_fit_test, a_failed_map_fetch_is_passed_on) {
  fw().fail_call("GetMemoryMap", 1, EFI_DEVICE_ERROR);
  address32 address = 7;
  EXPECT_EQ(allocate_first_fit_above(4096, 4096, &address, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(address, 7u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

// ---- find_configuration_table

TEST_F(memory_test, configuration_table_lookup_takes_the_first_match) {
  int first = 1, second = 2, other = 3;
  fw().add_configuration_table(EFI_RNG_PROTOCOL_GUID, &other);
  fw().add_configuration_table(EFI_DTB_TABLE_GUID, &first);
  // A second entry of the same GUID, as a careless firmware might leave it.
  EFI_CONFIGURATION_TABLE& extra = system_table->ConfigurationTable[system_table->NumberOfTableEntries++];
  extra.VendorGuid = EFI_DTB_TABLE_GUID;
  extra.VendorTable = &second;
  EXPECT_EQ(find_configuration_table(EFI_DTB_TABLE_GUID), &first);
  EXPECT_EQ(find_configuration_table(EFI_RNG_PROTOCOL_GUID), &other);
  EXPECT_EQ(find_configuration_table(EFI_TCG2_PROTOCOL_GUID), nullptr);
}

}  // namespace
