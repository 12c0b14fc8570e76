// Leaving boot services: the final memory map in /chosen, the retry after a stale map
// key, nothing touched after a failed exit, and the virtual address map of the runtime
// regions.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "efi/fdt/exit_boot_services.h"
#include "efi/fdt/runtime_map.h"
#include "efi/stub_settings.h"
#include "support/kernel_tree_fixture.h"
#include "support/tree_fixtures.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// ---- assign_runtime_virtual_addresses on a hand-made map ----------------------------

struct map_entry {
  bool runtime;
  uint64_t physical;
  uint64_t size;
};

// The packing of the runtime regions: 64 KiB granules keep their offset, 2 MiB-aligned
// regions of at least 2 MiB keep their alignment, non-runtime regions stay untouched.
const std::vector<map_entry> packing_map = {
    {false, 0x40000000, 64 * KiB},
    {true, 0x40010000, 64 * KiB},   // 64 KiB-aligned, not 2 MiB: first address
    {true, 0x40121000, 4 * KiB},    // 4 KiB into its granule
    {true, 0x40400000, 2 * MiB},    // 2 MiB region at a 2 MiB boundary
    {false, 0x40600000, 1 * MiB},
    {true, 0x40834000, 12 * KiB},   // 16 KiB into its granule
    {true, 0x40A00000, 1 * MiB},    // 2 MiB-aligned but smaller than 2 MiB
};
const std::vector<uint64_t> packed_addresses = {
    0x20000000,
    0x20000000 + 68 * KiB,
    0x20000000 + 2 * MiB,
    0x20000000 + 4 * MiB + 16 * KiB,
    0x20000000 + 4 * MiB + 64 * KiB,  // cursor at 4 MiB + 28 KiB, rounded to 64 KiB
};

struct raw_map {
  std::vector<uint8_t> bytes;
  size32 stride;
  EFI_MEMORY_DESCRIPTOR* data() { return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(bytes.data()); }
  EFI_MEMORY_DESCRIPTOR& at(size_t i) { return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(&bytes[i * stride]); }
  size32 size() const { return size32(bytes.size()); }
};

raw_map make_map(const std::vector<map_entry>& entries, size32 stride) {
  raw_map map{std::vector<uint8_t>(entries.size() * stride, 0xEE), stride};
  for (size_t i = 0; i < entries.size(); ++i) {
    EFI_MEMORY_DESCRIPTOR d = {entries[i].runtime ? EfiRuntimeServicesData : EfiConventionalMemory, 0,
                               entries[i].physical, 0x1234, entries[i].size / 4096,
                               0xF | (entries[i].runtime ? EFI_MEMORY_RUNTIME : 0)};
    memcpy(&map.at(i), &d, sizeof d);
  }
  return map;
}

enum class mapping { virtual_map, novamap, one_to_one };

struct assign_case {
  const char* name;
  mapping mode;
  size32 stride;
  size_t capacity_entries;  // room in the runtime list
  size_t capacity_extra;    // bytes beyond whole entries
  bool complete;
  uint32_t count;
};
void PrintTo(const assign_case& c, std::ostream* out) { *out << c.name; }

class runtime_map_test : public ::testing::TestWithParam<assign_case> {
 protected:
  void SetUp() override {
    saved_ = stub_settings;
    runtime_map_one_to_one = 0;
  }
  void TearDown() override {
    stub_settings = saved_;
    runtime_map_one_to_one = 0;
  }
  stub_settings_record saved_;
};

TEST_P(runtime_map_test, assigns_addresses_and_fills_the_list_within_its_capacity) {
  const assign_case& c = GetParam();
  stub_settings.novamap = c.mode == mapping::novamap;
  runtime_map_one_to_one = c.mode == mapping::one_to_one;
  raw_map map = make_map(packing_map, c.stride);
  raw_map original = map;

  constexpr size_t guard = 64;
  const size32 capacity = size32(c.capacity_entries * c.stride + c.capacity_extra);
  std::vector<uint8_t> list(capacity + guard, 0xC5);
  uint32_t count = 0;
  const bool complete = assign_runtime_virtual_addresses(
      map.data(), map.size(), c.stride, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(list.data()), &count, capacity);

  EXPECT_EQ(complete, c.complete);
  EXPECT_EQ(count, c.count);
  for (size_t i = capacity; i < list.size(); ++i) ASSERT_EQ(list[i], 0xC5) << "written past the list at " << i;

  size_t runtime_index = 0;
  for (size_t i = 0; i < packing_map.size(); ++i) {
    EFI_MEMORY_DESCRIPTOR& d = map.at(i);
    if (!packing_map[i].runtime) {
      EXPECT_EQ(memcmp(&d, &original.at(i), c.stride), 0) << "descriptor " << i << " changed";
      continue;
    }
    const uint64_t expected =
        c.mode == mapping::virtual_map ? packed_addresses[runtime_index] : packing_map[i].physical;
    EXPECT_EQ(d.VirtualStart, expected) << "runtime region " << runtime_index;
    if (runtime_index < count) {
      // Copied whole, padding bytes of a longer descriptor included.
      EXPECT_EQ(memcmp(&list[runtime_index * c.stride], &d, c.stride), 0) << "copy " << runtime_index;
    }
    ++runtime_index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, runtime_map_test,
    ::testing::Values(assign_case{"packed_40", mapping::virtual_map, 40, 8, 0, true, 5},
                      assign_case{"packed_48", mapping::virtual_map, 48, 8, 0, true, 5},
                      assign_case{"exactly_full", mapping::virtual_map, 48, 5, 0, true, 5},
                      assign_case{"novamap_copies_nothing", mapping::novamap, 48, 8, 0, true, 0},
                      assign_case{"one_to_one", mapping::one_to_one, 48, 8, 0, true, 5},
                      assign_case{"list_too_small", mapping::virtual_map, 48, 2, 47, false, 2},
                      assign_case{"no_room_at_all", mapping::one_to_one, 40, 0, 39, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the exit through install_device_tree_and_exit ----------------------------------

class exit_test : public kernel_tree_test {
 protected:
  // What the tree must say after a successful exit: the map that the firmware holds now.
  void expect_tree_describes_current_map(const install_result& result) {
    std::vector<EFI_MEMORY_DESCRIPTOR> described = exit_map(result);
    std::vector<EFI_MEMORY_DESCRIPTOR> current = fw().memory.memory_map();
    ASSERT_EQ(described.size(), current.size());
    for (size_t i = 0; i < current.size(); ++i) {
      EXPECT_EQ(described[i].PhysicalStart, current[i].PhysicalStart);
      EXPECT_EQ(described[i].Type, current[i].Type);
      EXPECT_EQ(described[i].NumberOfPages, current[i].NumberOfPages);
    }
    EXPECT_EQ(u32_property(tree(result), "/chosen", "korva,uefi-mmap-desc-size"), fw().memory.descriptor_size);
    EXPECT_EQ(u32_property(tree(result), "/chosen", "korva,uefi-mmap-desc-ver"), fw().memory.descriptor_version);
    // The exit map stays for the kernel as loader data.
    const fake_allocation* block = fw().memory.pool_block(exit_map_buffer(result));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, EfiLoaderData);
  }
};

struct exit_case {
  const char* name;
  std::vector<fake_exit_answer> answers;
  unsigned exit_calls;
  bool success;
};
void PrintTo(const exit_case& c, std::ostream* out) { *out << c.name; }

class exit_script_test : public exit_test, public ::testing::WithParamInterface<exit_case> {};

TEST_P(exit_script_test, retries_once_and_touches_nothing_after_a_failed_exit) {
  const exit_case& c = GetParam();
  for (const fake_exit_answer& a : c.answers) fw().exit_script.push_back(a);

  const install_result result = install({.command_line = "root=/dev/vda"});

  EXPECT_EQ(fw().exit_calls(), c.exit_calls);
  EXPECT_TRUE(result.exit_called);
  // Nothing is printed once the exit has been tried.
  EXPECT_EQ(fw().console.text(), stub_line("Exiting boot services...\n"));
  if (c.success) {
    ASSERT_EQ(result.status, EFI_SUCCESS);
    EXPECT_TRUE(fw().boot_services_ended());
    expect_tree_describes_current_map(result);
    // The runtime list describes only the map of the last attempt.
    ASSERT_EQ(fw().runtime.virtual_map_calls.size(), 1u);
    const fake_virtual_map_call& call = fw().runtime.virtual_map_calls[0];
    std::vector<EFI_MEMORY_DESCRIPTOR> expected = runtime_descriptors(exit_map(result));
    ASSERT_EQ(call.map_size, expected.size() * fw().memory.descriptor_size);
    std::vector<EFI_MEMORY_DESCRIPTOR> passed = call.descriptors();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(passed[i].PhysicalStart, expected[i].PhysicalStart);
      EXPECT_EQ(passed[i].VirtualStart, expected[i].VirtualStart);
    }
  } else {
    EXPECT_EQ(result.status, EFI_LOAD_ERROR);
    EXPECT_TRUE(fw().exit_failed());
    EXPECT_TRUE(fw().runtime.virtual_map_calls.empty());
    // Tree, runtime list and exit map stay where they are: freeing is not allowed.
    EXPECT_EQ(fw().call_count("FreePool"), 0u);
    EXPECT_EQ(fw().call_count("FreePages"), 0u);
    EXPECT_EQ(fw().memory.live_allocations().size(), 3u) << fw().memory.describe_live_allocations();
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, exit_script_test,
    ::testing::Values(exit_case{"success", {}, 1, true},
                      exit_case{"stale_key_once", {{EFI_INVALID_PARAMETER, 2}}, 2, true},
                      exit_case{"stale_key_twice", {{EFI_INVALID_PARAMETER}, {EFI_INVALID_PARAMETER}}, 2, false},
                      exit_case{"other_error_no_retry", {{EFI_DEVICE_ERROR}}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(exit_test, a_failure_of_the_refetch_after_a_stale_key_ends_the_exit_silently) {
  fw().script_exit({EFI_INVALID_PARAMETER});
  // Calls 1 and 2 are the two fetches before the exit; call 3 is the refetch.
  fw().fail_call("GetMemoryMap", 3, EFI_DEVICE_ERROR);
  const install_result result = install();
  EXPECT_EQ(result.status, EFI_LOAD_ERROR);
  EXPECT_TRUE(result.exit_called);
  EXPECT_EQ(fw().exit_calls(), 1u);
  EXPECT_EQ(fw().console.text(), stub_line("Exiting boot services...\n"));
  EXPECT_EQ(fw().call_count("FreePool"), 0u);
}

TEST_F(exit_test, a_refetched_map_that_overruns_its_buffer_is_refused_before_it_is_walked) {
  fw().script_exit({EFI_INVALID_PARAMETER});
  unsigned fetches = 0;
  fw().hooks.GetMemoryMap = [&](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key, UINTN* stride, UINT32* version) {
    UINTN buffer = *size;
    EFI_STATUS status = fw().memory.get_memory_map(size, map, key, stride, version);
    if (++fetches == 3) *size = buffer + 4096;  // a firmware that reports more than it could write
    return status;
  };
  const install_result result = install();
  EXPECT_EQ(result.status, EFI_LOAD_ERROR);
  EXPECT_EQ(fw().exit_calls(), 1u);
  EXPECT_TRUE(fw().runtime.virtual_map_calls.empty());
}

TEST_F(exit_test, a_failed_exit_fetch_releases_the_tree_and_the_runtime_list) {
  // The first fetch allocates the runtime list; the second pool block is the exit map.
  fw().fail_call("AllocatePool", 2, EFI_OUT_OF_RESOURCES);
  const install_result result = install();
  EXPECT_EQ(result.status, EFI_LOAD_ERROR);
  EXPECT_FALSE(result.exit_called);
  EXPECT_EQ(fw().exit_calls(), 0u);
  EXPECT_EQ(fw().console.text(),
            stub_line("Exiting boot services...\n") + stub_line("ERROR: Exit boot services failed.\n"));
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

// ---- exit_boot_services_with_retry with a callback of the test's own -----------------

struct callback_script {
  std::vector<EFI_STATUS> answers;
  unsigned calls = 0;
};

EFI_STATUS scripted_callback(const memory_map_request&, void* context) {
  auto* script = static_cast<callback_script*>(context);
  return script->answers[script->calls++];
}

class exit_retry_test : public efi_stub_test {
 protected:
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0, descriptor_size = 0, map_key = 0, buffer_size = 0;
  UINT32 version = 0;
  memory_map_request request = {&map, &map_size, &descriptor_size, &version, &map_key, &buffer_size};
};

TEST_F(exit_retry_test, a_refusing_callback_before_the_exit_frees_the_exit_map) {
  callback_script script{{EFI_LOAD_ERROR}};
  bool exit_called = true;
  EXPECT_EQ(exit_boot_services_with_retry(fw().image_handle(), request, &script, scripted_callback, &exit_called),
            EFI_LOAD_ERROR);
  EXPECT_FALSE(exit_called);
  EXPECT_EQ(fw().exit_calls(), 0u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(exit_retry_test, a_refusing_callback_on_the_retry_frees_nothing) {
  callback_script script{{EFI_SUCCESS, EFI_LOAD_ERROR}};
  fw().script_exit({EFI_INVALID_PARAMETER});
  bool exit_called = false;
  EXPECT_EQ(exit_boot_services_with_retry(fw().image_handle(), request, &script, scripted_callback, &exit_called),
            EFI_LOAD_ERROR);
  EXPECT_TRUE(exit_called);
  EXPECT_EQ(script.calls, 2u);
  EXPECT_EQ(fw().exit_calls(), 1u);
  EXPECT_EQ(fw().call_count("FreePool"), 0u);
  EXPECT_NE(fw().memory.pool_block(map), nullptr);
}

TEST_F(exit_retry_test, the_pci_shut_off_runs_first_when_asked_for) {
  callback_script script{{EFI_SUCCESS}};
  bool exit_called = false;
  stub_settings.disable_early_pci_dma = 1;
  ASSERT_EQ(exit_boot_services_with_retry(fw().image_handle(), request, &script, scripted_callback, &exit_called),
            EFI_SUCCESS);
  ASSERT_FALSE(fw().calls().empty());
  EXPECT_EQ(fw().calls().front(), "LocateHandle");
}

// ---- runtime services mapping after the exit ------------------------------------------

struct vamap_case {
  const char* name;
  uint32_t descriptor_size;
  mapping mode;
  EFI_STATUS virtual_map_status;
};
void PrintTo(const vamap_case& c, std::ostream* out) { *out << c.name; }

class virtual_map_test : public exit_test, public ::testing::WithParamInterface<vamap_case> {
 protected:
  virtual_map_test() {
    fake_firmware_config config;
    config.descriptor_size = GetParam().descriptor_size;
    // Runtime regions of every kind the packing tells apart, beside the firmware's own.
    config.regions = {{EfiRuntimeServicesCode, 0x30000000, 16},
                      {EfiRuntimeServicesData, 0x30201000, 1},
                      {EfiRuntimeServicesData, 0x30400000, 512},
                      {EfiRuntimeServicesCode, 0x30A00000, 256},
                      {EfiReservedMemoryType, 0x31000000, 16},
                      {EfiConventionalMemory, config.arena_base, config.arena_size / 4096}};
    restart_firmware(config);
  }
};

TEST_P(virtual_map_test, maps_the_runtime_regions_as_the_settings_say) {
  const vamap_case& c = GetParam();
  stub_settings.novamap = c.mode == mapping::novamap;
  runtime_map_one_to_one = c.mode == mapping::one_to_one;
  fw().runtime.virtual_map_status = c.virtual_map_status;

  const install_result result = install();
  ASSERT_EQ(result.status, EFI_SUCCESS);
  std::vector<EFI_MEMORY_DESCRIPTOR> map = exit_map(result);
  std::vector<EFI_MEMORY_DESCRIPTOR> runtime = runtime_descriptors(map);
  ASSERT_GE(runtime.size(), 4u);

  if (c.mode == mapping::novamap) {
    EXPECT_TRUE(fw().runtime.virtual_map_calls.empty());
    for (const EFI_MEMORY_DESCRIPTOR& d : runtime) EXPECT_EQ(d.VirtualStart, d.PhysicalStart);
    return;
  }

  ASSERT_EQ(fw().runtime.virtual_map_calls.size(), 1u);
  const fake_virtual_map_call& call = fw().runtime.virtual_map_calls[0];
  EXPECT_EQ(call.descriptor_size, c.descriptor_size);
  EXPECT_EQ(call.descriptor_version, fw().memory.descriptor_version);
  EXPECT_EQ(call.map_size, runtime.size() * c.descriptor_size);
  std::vector<EFI_MEMORY_DESCRIPTOR> passed = call.descriptors();
  ASSERT_EQ(passed.size(), runtime.size());
  uint64_t previous_end = 0;
  for (size_t i = 0; i < runtime.size(); ++i) {
    EXPECT_EQ(passed[i].PhysicalStart, runtime[i].PhysicalStart);
    if (c.mode == mapping::one_to_one) {
      EXPECT_EQ(passed[i].VirtualStart, passed[i].PhysicalStart);
    } else {
      // Packed upwards from 0x20000000 in map order, each keeping its granule offset.
      EXPECT_GE(passed[i].VirtualStart, std::max<uint64_t>(previous_end, runtime_virtual_base));
      EXPECT_EQ(passed[i].VirtualStart % 0x10000, passed[i].PhysicalStart % 0x10000);
      if (passed[i].PhysicalStart % 0x200000 == 0 && passed[i].NumberOfPages >= 512) {
        EXPECT_EQ(passed[i].VirtualStart % 0x200000, 0u);
      }
      previous_end = passed[i].VirtualStart + passed[i].NumberOfPages * 4096;
    }
  }

  for (size_t i = 0; i < runtime.size(); ++i) {
    // The kernel's map shows what the firmware was told, or 0 after a refusal.
    const uint64_t expected = c.virtual_map_status == EFI_SUCCESS ? passed[i].VirtualStart : 0;
    EXPECT_EQ(runtime[i].VirtualStart, expected) << "runtime region " << i;
  }
  for (const EFI_MEMORY_DESCRIPTOR& d : map) {
    if (!(d.Attribute & EFI_MEMORY_RUNTIME)) {
      EXPECT_EQ(d.VirtualStart, 0u) << "non-runtime region changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, virtual_map_test,
    ::testing::Values(vamap_case{"packed_48", 48, mapping::virtual_map, EFI_SUCCESS},
                      vamap_case{"packed_40", 40, mapping::virtual_map, EFI_SUCCESS},
                      vamap_case{"one_to_one", 48, mapping::one_to_one, EFI_SUCCESS},
                      vamap_case{"novamap", 48, mapping::novamap, EFI_SUCCESS},
                      vamap_case{"refused", 48, mapping::virtual_map, EFI_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

// The runtime list is sized by the fetch before the tree is allocated. When the firmware
// adds more runtime regions than that buffer can hold, the list is not handed over and
// the regions keep their physical addresses.
TEST_F(exit_test, more_runtime_regions_than_the_list_holds_take_the_refused_road) {
  fw().hooks.AllocatePages = [&](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                                 EFI_PHYSICAL_ADDRESS* memory) {
    if (pages == 512) {
      // Separate runtime pages in the lower half of the arena, each its own descriptor.
      const uint64_t base = fw().memory.arena_base() + 0x01000000;
      for (unsigned i = 0; i < 64; ++i) fw().memory.firmware_allocate_at(base + i * 0x2000, 4096, EfiRuntimeServicesData);
    }
    return fw().memory.allocate_pages(type, memory_type, pages, memory);
  };

  const install_result result = install();
  ASSERT_EQ(result.status, EFI_SUCCESS);
  EXPECT_TRUE(fw().runtime.virtual_map_calls.empty());
  std::vector<EFI_MEMORY_DESCRIPTOR> runtime = runtime_descriptors(exit_map(result));
  ASSERT_GE(runtime.size(), 64u);
  for (const EFI_MEMORY_DESCRIPTOR& d : runtime) EXPECT_EQ(d.VirtualStart, 0u);
}

}  // namespace
