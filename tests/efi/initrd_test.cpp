#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "efi/files/initrd.h"
#include "efi/files/initrd_media_path.h"
#include "efi/firmware.h"
#include "support/efi_stub_test.h"
#include "support/load_file2_fake.h"

namespace {

constexpr address32 untouched_address = 0xA5A5A5A5;
constexpr size32 untouched_size = 0x5A5A5A5A;
// The fake's memory lies at 0x40000000..0x50000000.
constexpr address32 ceiling = 0x48000000;

constexpr const char* loaded_message = "EFI stub: Loaded initrd from KORVA_EFI_INITRD_MEDIA_GUID device path\r\n";

std::vector<uint8_t> ramdisk_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + i / 4099);
  return bytes;
}

struct loaded {
  EFI_STATUS status;
  address32 address;
  size32 size;
};

class initrd_test : public efi_stub_test {
 protected:
  loaded load(address32 limit = ceiling) {
    loaded result{0, untouched_address, untouched_size};
    result.status = load_initrd_from_media_path(&result.address, &result.size, limit);
    return result;
  }
  bool holds(address32 address, const std::vector<uint8_t>& bytes, size_t size) {
    return size <= bytes.size() && memcmp(pointer_to(address), bytes.data(), size) == 0;
  }
};

TEST_F(initrd_test, media_path_is_one_vendor_node_and_the_end) {
  const uint8_t expected[24] = {0x04, 0x03, 20,   0x00, 0x27, 0xE4, 0x68, 0x55, 0xFC, 0x68, 0x3D, 0x4F,
                                0xAC, 0x74, 0xCA, 0x55, 0x52, 0x31, 0xCC, 0x68, 0x7F, 0xFF, 4,    0x00};
  EXPECT_EQ(memcmp(&initrd_media_device_path, expected, sizeof expected), 0);
}

TEST_F(initrd_test, loads_the_ram_disk_below_the_ceiling) {
  fake_initrd_provider provider(fw(), ramdisk_bytes(10000000));

  loaded result = load();

  ASSERT_EQ(result.status, EFI_SUCCESS);
  EXPECT_EQ(result.size, 10000000u);
  EXPECT_TRUE(holds(result.address, provider.contents, result.size));
  ASSERT_EQ(fw().memory.page_calls().size(), 1u);
  const fake_page_call& allocation = fw().memory.page_calls()[0];
  EXPECT_EQ(allocation.allocate_type, AllocateMaxAddress);
  EXPECT_EQ(allocation.memory_type, EfiLoaderData);
  EXPECT_EQ(allocation.pages, 2442u);
  EXPECT_EQ(allocation.requested, ceiling - 1u);
  EXPECT_LE(uint64_t(result.address) + 2442 * 4096, ceiling);
  EXPECT_EQ(fw().console.text(), loaded_message);

  // One size query (size 0, no buffer), one transfer into the pages; both with the end
  // node as the path and no boot policy.
  ASSERT_EQ(provider.calls.size(), 2u);
  EXPECT_EQ(provider.calls[0].size, 0u);
  EXPECT_EQ(provider.calls[0].buffer, nullptr);
  EXPECT_EQ(provider.calls[1].size, 10000000u);
  EXPECT_EQ(provider.calls[1].buffer, pointer_to(result.address));
  for (const fake_load_file_call& call : provider.calls) {
    EXPECT_EQ(call.boot_policy, 0);
    EXPECT_EQ(call.file_path, &initrd_media_device_path.end);
  }
}

TEST_F(initrd_test, no_provider_of_that_exact_path_means_no_ram_disk) {
  const EFI_GUID other_vendor = {0x5568E427, 0x68FC, 0x4F3D, {0xAC, 0x74, 0xCA, 0x55, 0x52, 0x31, 0xCC, 0x69}};
  struct {
    const char* what;
    std::optional<std::vector<std::vector<uint8_t>>> path;  // no provider at all when empty
    const char* fail_service;
  } cases[] = {
      {"no provider", std::nullopt, nullptr},
      {"a provider with an empty path, which begins every path", std::vector<std::vector<uint8_t>>{}, nullptr},
      {"a provider on a longer path", std::vector<std::vector<uint8_t>>{vendor_media_node(KORVA_EFI_INITRD_MEDIA_GUID),
                                                                        device_path_node(0x04, 0x04, {0x41, 0, 0, 0})},
       nullptr},
      {"a provider of another vendor", std::vector<std::vector<uint8_t>>{vendor_media_node(other_vendor)}, nullptr},
      {"HandleProtocol answers not found", std::vector<std::vector<uint8_t>>{vendor_media_node(KORVA_EFI_INITRD_MEDIA_GUID)},
       "HandleProtocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    std::optional<fake_initrd_provider> provider;
    if (c.path) provider.emplace(fw(), ramdisk_bytes(100), *c.path);
    if (c.fail_service) fw().fail_call(c.fail_service, 1, EFI_NOT_FOUND);

    loaded result = load();

    EXPECT_EQ(result.status, EFI_SUCCESS);
    EXPECT_EQ(result.address, 0u);
    EXPECT_EQ(result.size, 0u);
    EXPECT_EQ(fw().console.text(), "");
    EXPECT_EQ(fw().call_count("LoadFile2.LoadFile"), 0u);
    EXPECT_EQ(fw().call_count("AllocatePages"), 0u);
  }
}

struct failure_case {
  const char* what;
  std::vector<fake_load_file_answer> answers;
  const char* fail_service;  // its first call answers fail_status
  EFI_STATUS fail_status;
  address32 limit;
  EFI_STATUS status;
  std::vector<uint64_t> released;  // pages of each FreePages call
};

const failure_case failure_cases[] = {
    {"the size query succeeds", {{EFI_SUCCESS, 100}}, nullptr, 0, ceiling, EFI_LOAD_ERROR, {}},
    {"the size query fails", {{EFI_DEVICE_ERROR, 100}}, nullptr, 0, ceiling, EFI_LOAD_ERROR, {}},
    {"a size of 0", {{EFI_BUFFER_TOO_SMALL, 0}}, nullptr, 0, ceiling, EFI_LOAD_ERROR, {}},
    {"a size whose page count would not fit", {{EFI_BUFFER_TOO_SMALL, 0xFFFFF001}}, nullptr, 0, 0xFFFFFFFF,
     EFI_LOAD_ERROR, {}},
    {"a size beyond 32 bits", {{EFI_BUFFER_TOO_SMALL, UINTN(0x100000000ull + 4096)}}, nullptr, 0, 0xFFFFFFFF,
     EFI_LOAD_ERROR, {}},
    {"the transfer fails asking for more", {{EFI_BUFFER_TOO_SMALL, 5000}, {EFI_BUFFER_TOO_SMALL, 9000}}, nullptr, 0,
     ceiling, EFI_LOAD_ERROR, {2}},
    {"the transfer reports more than the query", {{EFI_BUFFER_TOO_SMALL, 5000}, {EFI_SUCCESS, 5001, true}}, nullptr,
     0, ceiling, EFI_LOAD_ERROR, {2}},
    {"the transfer reports nothing", {{EFI_BUFFER_TOO_SMALL, 5000}, {EFI_SUCCESS, 0}}, nullptr, 0, ceiling,
     EFI_LOAD_ERROR, {2}},
    {"the allocation answers not found", {}, "AllocatePages", EFI_NOT_FOUND, ceiling, EFI_NOT_FOUND, {}},
    {"no memory below the ceiling", {}, nullptr, 0, 0x30000000, EFI_OUT_OF_RESOURCES, {}},
    {"LocateDevicePath fails", {}, "LocateDevicePath", EFI_DEVICE_ERROR, ceiling, EFI_DEVICE_ERROR, {}},
    {"HandleProtocol fails", {}, "HandleProtocol", EFI_DEVICE_ERROR, ceiling, EFI_DEVICE_ERROR, {}},
};

TEST_F(initrd_test, failures_leave_nothing_and_the_outputs_alone) {
  for (const failure_case& c : failure_cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_initrd_provider provider(fw(), ramdisk_bytes(5000));
    provider.script.assign(c.answers.begin(), c.answers.end());
    if (c.fail_service) fw().fail_call(c.fail_service, 1, c.fail_status);

    loaded result = load(c.limit);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.address, untouched_address);
    EXPECT_EQ(result.size, untouched_size);
    EXPECT_EQ(fw().console.text(), "");
    std::vector<uint64_t> released;
    for (const fake_page_call& call : fw().memory.page_calls())
      if (!call.allocate) released.push_back(call.pages);
    EXPECT_EQ(released, c.released);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  }
}

TEST_F(initrd_test, a_shorter_transfer_keeps_only_the_pages_it_fills) {
  struct {
    const char* what;
    UINTN announced;
    UINTN delivered;
    std::vector<uint64_t> released;
  } cases[] = {
      {"same page count", 3 * 4096 + 100, 3 * 4096 + 1, {}},
      {"fewer pages", 3 * 4096 + 1, 4096, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_initrd_provider provider(fw(), ramdisk_bytes(c.delivered));
    provider.script = {{EFI_BUFFER_TOO_SMALL, c.announced}, {EFI_SUCCESS, c.delivered, true}};

    loaded result = load();

    ASSERT_EQ(result.status, EFI_SUCCESS);
    EXPECT_EQ(result.size, c.delivered);
    EXPECT_TRUE(holds(result.address, provider.contents, c.delivered));
    std::vector<uint64_t> released;
    for (const fake_page_call& call : fw().memory.page_calls())
      if (!call.allocate) released.push_back(call.pages);
    EXPECT_EQ(released, c.released);
    std::vector<fake_allocation> live = fw().memory.live_allocations();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].start, result.address);
    EXPECT_EQ(live[0].pages, (c.delivered + 4095) / 4096);
    EXPECT_EQ(fw().console.text(), loaded_message);
  }
}

TEST_F(initrd_test, a_provider_without_an_interface_is_a_load_error) {
  fake_initrd_provider provider(fw(), ramdisk_bytes(100));
  fw().handles.install(provider.handle(), EFI_LOAD_FILE2_PROTOCOL_GUID, nullptr);
  loaded result = load();
  EXPECT_EQ(result.status, EFI_LOAD_ERROR);
  EXPECT_EQ(result.address, untouched_address);
  EXPECT_EQ(fw().call_count("AllocatePages"), 0u);
}

TEST_F(initrd_test, missing_out_pointers) {
  fake_initrd_provider provider(fw(), ramdisk_bytes(100));
  address32 address = 0;
  size32 size = 0;
  EXPECT_EQ(load_initrd_from_media_path(nullptr, &size, ceiling), EFI_INVALID_PARAMETER);
  EXPECT_EQ(load_initrd_from_media_path(&address, nullptr, ceiling), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw().call_count("LocateDevicePath"), 0u);
}

}  // namespace
