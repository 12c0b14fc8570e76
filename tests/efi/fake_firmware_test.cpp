// Checks of the fake firmware itself, where a wrong model would make the stub's tests
// pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "efi/firmware.h"
#include "support/efi_stub_test.h"

namespace {

class fake_firmware_test : public efi_stub_test {};

std::vector<uint8_t> fetch_raw_map(UINTN* map_key, UINTN* descriptor_size) {
  UINTN size = 0;
  UINT32 version = 0;
  EXPECT_EQ(boot_services()->GetMemoryMap(&size, nullptr, map_key, descriptor_size, &version), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(boot_services()->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(buffer.data()), map_key,
                                          descriptor_size, &version),
            EFI_SUCCESS);
  EXPECT_EQ(size, buffer.size());
  return buffer;
}

TEST_F(fake_firmware_test, tables_live_below_4_gib_and_carry_their_signatures) {
  EXPECT_EQ(system_table->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_LT(reinterpret_cast<uintptr_t>(system_table), 0x100000000ull);
  EXPECT_LT(reinterpret_cast<uintptr_t>(boot_services()), 0x100000000ull);
  EXPECT_LT(reinterpret_cast<uintptr_t>(fw().loaded_image()), 0x100000000ull);
  void* interface = nullptr;
  EXPECT_EQ(boot_services()->HandleProtocol(fw().image_handle(), &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface),
            EFI_SUCCESS);
  EXPECT_EQ(interface, fw().loaded_image());
}

TEST_F(fake_firmware_test, memory_map_honours_the_size_protocol_for_both_descriptor_sizes) {
  for (uint32_t descriptor_size : {40u, 48u}) {
    fake_firmware_config config;
    config.descriptor_size = descriptor_size;
    restart_firmware(config);
    UINTN key = 0, reported = 0;
    std::vector<uint8_t> raw = fetch_raw_map(&key, &reported);
    EXPECT_EQ(reported, descriptor_size);
    std::vector<EFI_MEMORY_DESCRIPTOR> expected = fw().memory.memory_map();
    ASSERT_EQ(raw.size(), expected.size() * descriptor_size);
    uint64_t total_pages = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      EFI_MEMORY_DESCRIPTOR d;
      memcpy(&d, raw.data() + i * descriptor_size, sizeof d);
      EXPECT_EQ(d.PhysicalStart, expected[i].PhysicalStart);
      EXPECT_EQ(d.Type, expected[i].Type);
      total_pages += d.NumberOfPages;
    }
    EXPECT_EQ(total_pages * 4096, fw().memory.arena_size());
  }
}

TEST_F(fake_firmware_test, every_allocation_and_release_changes_the_key_and_the_map_coalesces) {
  UINTN key0 = fw().memory.map_key();
  size_t descriptors = fw().memory.descriptor_count();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(boot_services()->AllocatePool(EfiLoaderData, 100, &a), EFI_SUCCESS);
  UINTN key1 = fw().memory.map_key();
  ASSERT_EQ(boot_services()->AllocatePool(EfiLoaderData, 5000, &b), EFI_SUCCESS);
  EXPECT_NE(key1, key0);
  EXPECT_NE(fw().memory.map_key(), key1);
  // Two adjacent loader-data blocks form one descriptor.
  EXPECT_EQ(fw().memory.descriptor_count(), descriptors + 1);
  EXPECT_EQ(fw().memory.pool_bytes(EfiLoaderData), 5100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(boot_services()->FreePool(a), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->FreePool(b), EFI_SUCCESS);
  EXPECT_EQ(fw().memory.descriptor_count(), descriptors);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(fake_firmware_test, misused_frees_are_errors) {
  void* a = nullptr;
  ASSERT_EQ(boot_services()->AllocatePool(EfiLoaderData, 16, &a), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->FreePool(a), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->FreePool(a), EFI_INVALID_PARAMETER);
  EXPECT_EQ(boot_services()->FreePool(fw().loaded_image()), EFI_INVALID_PARAMETER);
  EFI_PHYSICAL_ADDRESS pages = 0xFFFFFFFF;
  ASSERT_EQ(boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, 4, &pages), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->FreePages(pages + 4096, 2), EFI_SUCCESS);  // part of it: legal
  EXPECT_EQ(boot_services()->FreePages(pages + 4096, 1), EFI_NOT_FOUND);
  EXPECT_EQ(fw().memory.page_count(EfiLoaderData), 2u);
  std::vector<std::string> errors = fw().take_errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("double free"), std::string::npos);
  EXPECT_NE(errors[1].find("firmware"), std::string::npos);
  EXPECT_EQ(boot_services()->FreePages(pages, 1), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->FreePages(pages + 3 * 4096, 1), EFI_SUCCESS);
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

TEST_F(fake_firmware_test, page_allocation_kinds) {
  EFI_PHYSICAL_ADDRESS a = 0x40000000 + 0x10000;
  EXPECT_EQ(boot_services()->AllocatePages(AllocateAddress, EfiLoaderData, 2, &a), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->AllocatePages(AllocateAddress, EfiLoaderData, 1, &a), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS limit = 0x40100000 - 1;
  EXPECT_EQ(boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &limit), EFI_SUCCESS);
  EXPECT_EQ(limit, 0x400FF000u);
  EFI_PHYSICAL_ADDRESS tiny = 0x800;
  EXPECT_NE(boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &tiny), EFI_SUCCESS);
  EXPECT_EQ(fw().memory.page_count(EfiLoaderData), 3u);
  EXPECT_EQ(*static_cast<uint8_t*>(pointer_to(address32(limit))), fake_fresh_memory_byte);
}

TEST_F(fake_firmware_test, configuration_table_install_replace_remove) {
  int one = 1, two = 2;
  EXPECT_EQ(boot_services()->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, &one), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, &two), EFI_SUCCESS);
  EXPECT_EQ(system_table->NumberOfTableEntries, 1u);
  EXPECT_EQ(fw().configuration_table(EFI_DTB_TABLE_GUID), &two);
  EXPECT_EQ(boot_services()->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, nullptr), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(system_table->NumberOfTableEntries, 0u);
}

TEST_F(fake_firmware_test, exit_script_and_calls_after_the_exit) {
  fw().script_exit({EFI_INVALID_PARAMETER, EFI_SUCCESS});
  UINTN key = fw().memory.map_key();
  EXPECT_EQ(boot_services()->ExitBootServices(fw().image_handle(), key), EFI_INVALID_PARAMETER);
  EXPECT_NE(fw().memory.map_key(), key);  // the map changed
  void* p = nullptr;
  EXPECT_NE(boot_services()->AllocatePool(EfiLoaderData, 8, &p), EFI_SUCCESS);
  ASSERT_EQ(fw().take_errors().size(), 1u);
  EXPECT_EQ(boot_services()->ExitBootServices(fw().image_handle(), key), EFI_INVALID_PARAMETER);  // stale key
  EXPECT_FALSE(fw().boot_services_ended());
  EXPECT_EQ(boot_services()->ExitBootServices(fw().image_handle(), fw().memory.map_key()), EFI_SUCCESS);
  EXPECT_TRUE(fw().boot_services_ended());
  UINTN size = 0;
  EXPECT_NE(boot_services()->GetMemoryMap(&size, nullptr, nullptr, nullptr, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(fw().take_errors().size(), 1u);
}

TEST_F(fake_firmware_test, failure_injection_counts_calls_of_one_service) {
  fw().fail_call("AllocatePool", 2, EFI_OUT_OF_RESOURCES);
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(boot_services()->AllocatePool(EfiLoaderData, 8, &a), EFI_SUCCESS);
  EXPECT_EQ(boot_services()->AllocatePool(EfiLoaderData, 8, &b), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(boot_services()->FreePool(a), EFI_SUCCESS);
  EXPECT_EQ(fw().calls(), (std::vector<std::string>{"AllocatePool", "AllocatePool", "FreePool"}));
}

TEST_F(fake_firmware_test, locate_device_path_takes_the_longest_prefix_and_advances) {
  std::vector<uint8_t> pci = device_path_node(1, 1, {0, 0});
  std::vector<uint8_t> media = vendor_media_node(KORVA_EFI_INITRD_MEDIA_GUID);
  EFI_HANDLE short_handle = fw().handles.create_handle();
  EFI_HANDLE long_handle = fw().handles.create_handle();
  int protocol = 0;
  fw().handles.install(short_handle, EFI_DEVICE_PATH_PROTOCOL_GUID, fw().handles.make_device_path({pci}));
  fw().handles.install(short_handle, EFI_LOAD_FILE2_PROTOCOL_GUID, &protocol);
  fw().handles.install(long_handle, EFI_DEVICE_PATH_PROTOCOL_GUID, fw().handles.make_device_path({pci, media}));
  fw().handles.install(long_handle, EFI_LOAD_FILE2_PROTOCOL_GUID, &protocol);
  EFI_DEVICE_PATH_PROTOCOL* wanted = fw().handles.make_device_path({pci, media, device_path_node(4, 4, {1})});
  EFI_DEVICE_PATH_PROTOCOL* cursor = wanted;
  EFI_HANDLE found = nullptr;
  ASSERT_EQ(boot_services()->LocateDevicePath(&EFI_LOAD_FILE2_PROTOCOL_GUID, &cursor, &found), EFI_SUCCESS);
  EXPECT_EQ(found, long_handle);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(cursor) - reinterpret_cast<uint8_t*>(wanted), ptrdiff_t(pci.size() + media.size()));
  UINTN size = 0;
  EXPECT_EQ(boot_services()->LocateHandle(ByProtocol, &EFI_LOAD_FILE2_PROTOCOL_GUID, nullptr, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
}

TEST_F(fake_firmware_test, timers_and_keys_on_the_virtual_clock) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(boot_services()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(boot_services()->SetTimer(timer, TimerRelative, 100000000), EFI_SUCCESS);  // 10 s
  fw().console.queue_char(u'x', 20000000);                                                // at 2 s
  EFI_EVENT events[2] = {system_table->ConIn->WaitForKey, timer};
  UINTN index = 9;
  ASSERT_EQ(boot_services()->WaitForEvent(2, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(fw().clock.now(), 20000000u);
  EFI_INPUT_KEY key;
  EXPECT_EQ(system_table->ConIn->ReadKeyStroke(system_table->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'x');
  EXPECT_EQ(system_table->ConIn->ReadKeyStroke(system_table->ConIn, &key), EFI_NOT_READY);
  ASSERT_EQ(boot_services()->WaitForEvent(2, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(fw().clock.now(), 100000000u);
  EXPECT_EQ(boot_services()->CloseEvent(timer), EFI_SUCCESS);
  EXPECT_EQ(fw().clock.open_events(), 0u);
}

TEST_F(fake_firmware_test, get_variable_reports_the_size_it_needs) {
  fw().runtime.set_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1});
  uint8_t value = 0;
  UINTN size = 0;
  UINT32 attributes = 0;
  EXPECT_EQ(runtime_services()->GetVariable(u"SecureBoot", &EFI_GLOBAL_VARIABLE, &attributes, &size, &value),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(runtime_services()->GetVariable(u"SecureBoot", &EFI_GLOBAL_VARIABLE, &attributes, &size, &value),
            EFI_SUCCESS);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(attributes, 6u);
  EXPECT_EQ(runtime_services()->GetVariable(u"SetupMode", &EFI_GLOBAL_VARIABLE, nullptr, &size, &value),
            EFI_NOT_FOUND);
}

TEST_F(fake_firmware_test, console_output_is_captured_per_call) {
  system_table->ConOut->OutputString(system_table->ConOut, u"h\u00e9");
  system_table->ConOut->OutputString(system_table->ConOut, u"\U0001F600\r\n");
  EXPECT_EQ(fw().console.writes().size(), 2u);
  EXPECT_EQ(fw().console.text(), "h\xC3\xA9\xF0\x9F\x98\x80\r\n");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

TEST_F(fake_firmware_test, writes_outside_allocations_are_caught) {
  void* block = nullptr;
  ASSERT_EQ(boot_services()->AllocatePool(EfiLoaderData, 20, &block), EFI_SUCCESS);
  volatile uint8_t* bytes = static_cast<uint8_t*>(block);
  bytes[19] = 1;
  EXPECT_DEATH(bytes[20] = 1, "AddressSanitizer");
  EXPECT_EQ(boot_services()->FreePool(block), EFI_SUCCESS);
  EXPECT_DEATH(bytes[0] = 1, "AddressSanitizer");
}

}  // namespace
#endif
