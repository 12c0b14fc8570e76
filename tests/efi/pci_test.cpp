/*
 * Tests the step that stops DMA behind PCI bridges before the stub hands over. The fake firmware
 * holds PCI functions that log their configuration writes, and a list of disconnected controllers.
 * stop_pci_bridge_dma first asks for the PCI I/O handles in two calls, one for the size and one
 * for the content, then disconnects drivers from the devices that qualify, and after that clears
 * bus mastering on the bridges. The tests compare both logs, the console text and the remaining
 * allocations.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "efi/firmware.h"
#include "efi/pci/bridge_dma.h"
#include "support/efi_stub_test.h"
#include "support/pci_fake.h"

namespace {

class pci_test : public efi_stub_test {
 protected:
  // Gives the controllers in the order of their disconnection. Driver and child have to be null,
  // which in UEFI means that all drivers are taken off the whole controller.
  std::vector<EFI_HANDLE> disconnected() const {
    std::vector<EFI_HANDLE> handles;
    for (const fake_disconnect& d : const_cast<pci_test*>(this)->fw().handles.disconnects) {
      EXPECT_EQ(d.driver, nullptr);
      EXPECT_EQ(d.child, nullptr);
      handles.push_back(d.controller);
    }
    return handles;
  }
};

constexpr const char* write_failed = "EFI stub: ERROR: Failed to disable PCI busmastering\r\n";
constexpr const char* locate_failed = "EFI stub: ERROR: Failed to locate PCI I/O handles'\r\n";
constexpr const char* allocation_failed = "EFI stub: ERROR: Failed to allocate memory for 'pci_handle'\r\n";

// One function on the fake bus and what should happen to it. The two outcomes are independent: a
// bridge on bus 0 keeps its driver but still loses bus mastering.
struct device_case {
  const char* what;
  fake_pci_setup setup;
  bool disconnected;
  // The value expected in the command register; nullopt means that no write may take place.
  std::optional<uint16_t> command_written;
  EFI_STATUS location_status = EFI_SUCCESS;
  EFI_STATUS read_status = EFI_SUCCESS;
};

// Setups give bus, class code, command register and segment. Class 0x0604 is a PCI-to-PCI bridge
// and 0x03xx a display. Bus mastering is bit 2 of the command: 0x0407 becomes 0x0403 with the
// other bits kept, and 0x0003 has the bit clear already, so nothing is written. An unknown
// location prevents the disconnect but not the write; an unreadable configuration prevents both.
const device_case device_cases[] = {
    {"endpoint on bus 0", {0, 0x0200}, false, std::nullopt},
    {"endpoint on bus 0 of segment 1", {0, 0x0200, 0x0007, 1}, false, std::nullopt},
    {"bridge on bus 0", {0, 0x0604, 0x0007}, false, 0x0003},
    {"VGA display on bus 2", {2, 0x0300}, false, std::nullopt},
    {"other display on bus 2, as a virtio GPU", {2, 0x0380}, false, std::nullopt},
    {"3D display on bus 2", {2, 0x0302}, false, std::nullopt},
    {"endpoint on bus 2", {2, 0x0200}, true, std::nullopt},
    {"bridge on bus 1", {1, 0x0604, 0x0407}, true, 0x0403},
    {"bridge on bus 1 without bus mastering", {1, 0x0604, 0x0003}, true, std::nullopt},
    {"host bridge on bus 3", {3, 0x0600}, true, std::nullopt},
    {"bridge whose location is unknown", {3, 0x0604}, false, 0x0003, EFI_DEVICE_ERROR},
    {"bridge whose configuration cannot be read", {3, 0x0604}, false, std::nullopt, EFI_SUCCESS, EFI_DEVICE_ERROR},
};

TEST_F(pci_test, bus_0_and_displays_keep_their_drivers_and_bridges_stop_bus_mastering) {
  std::vector<fake_pci_function*> functions;
  std::vector<EFI_HANDLE> expected_disconnects;
  for (const device_case& c : device_cases) {
    fake_pci_function* function = add_fake_pci_function(fw(), c.setup);
    function->location_status = c.location_status;
    function->read_status = c.read_status;
    functions.push_back(function);
    // Pushed in the order of installation, which the disconnects have to follow.
    if (c.disconnected) expected_disconnects.push_back(function->handle);
  }
  // A handle that claims PCI I/O without an interface is passed over.
  fw().handles.install(fw().handles.create_handle(), EFI_PCI_IO_PROTOCOL_GUID, nullptr);

  stop_pci_bridge_dma();

  EXPECT_EQ(disconnected(), expected_disconnects);
  for (size_t i = 0; i < functions.size(); ++i) {
    const device_case& c = device_cases[i];
    const fake_pci_function* function = functions[i];
    if (!c.command_written) {
      EXPECT_EQ(function->write_count, 0u) << c.what;
      continue;
    }
    ASSERT_EQ(function->write_count, 1u) << c.what;
    // Offset 4 is the command register. The width matters, since a 32-bit write would also reach
    // the status register behind it, where writing a 1 clears a bit.
    const fake_pci_config_write& write = function->writes[0];
    EXPECT_EQ(write.offset, 0x04u) << c.what;
    EXPECT_EQ(write.width, EfiPciIoWidthUint16) << c.what;
    EXPECT_EQ(write.value, *c.command_written) << c.what;
    // The count logged at the write must already be the final one: drivers come off all devices
    // before the first bridge is shut, because a driver may still need DMA through it while it
    // stops.
    EXPECT_EQ(write.disconnects_before, expected_disconnects.size()) << c.what << ": written before pass 1 ended";
  }
  EXPECT_EQ(fw().console.text(), "");
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

TEST_F(pci_test, without_pci_handles_nothing_is_allocated_or_printed) {
  stop_pci_bridge_dma();
  // The size query finds no handle, and that ends the work without a second call or a message.
  EXPECT_EQ(fw().call_count("LocateHandle"), 1u);
  EXPECT_EQ(fw().call_count("AllocatePool"), 0u);
  EXPECT_EQ(fw().console.text(), "");
}

TEST_F(pci_test, a_failed_write_is_reported_and_the_next_bridge_still_handled) {
  fake_pci_function* first = add_fake_pci_function(fw(), {1, 0x0604});
  fake_pci_function* second = add_fake_pci_function(fw(), {0, 0x0604});
  // The bridge handled first fails, so the write on the second proves that the loop went on.
  first->write_status = EFI_DEVICE_ERROR;

  stop_pci_bridge_dma();

  EXPECT_EQ(fw().console.text(), write_failed);
  EXPECT_EQ(first->write_count, 1u);
  ASSERT_EQ(second->write_count, 1u);
  EXPECT_EQ(second->config16(0x04), 0x0003);
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

struct locate_failure_case {
  const char* what;
  const char* service;
  // Call 1 of LocateHandle is the size query, call 2 fetches the handles.
  unsigned nth;
  EFI_STATUS status;
  const char* message;
};

const locate_failure_case locate_failure_cases[] = {
    {"size query fails", "LocateHandle", 1, EFI_DEVICE_ERROR, locate_failed},
    {"size query answers success", "LocateHandle", 1, EFI_SUCCESS, ""},
    {"handle buffer cannot be allocated", "AllocatePool", 1, EFI_OUT_OF_RESOURCES, allocation_failed},
    {"handles cannot be fetched", "LocateHandle", 2, EFI_DEVICE_ERROR, locate_failed},
};

TEST_F(pci_test, failures_to_find_the_handles_end_the_shut_off_with_their_message) {
  for (const locate_failure_case& c : locate_failure_cases) {
    restart_firmware();
    add_fake_pci_function(fw(), {1, 0x0604});
    fw().fail_call(c.service, c.nth, c.status);

    stop_pci_bridge_dma();

    EXPECT_EQ(fw().console.text(), c.message) << c.what;
    // With no HandleProtocol call, no device was even opened, so a failed lookup leaves all of
    // them as they were.
    EXPECT_EQ(fw().call_count("HandleProtocol"), 0u) << c.what;
    EXPECT_TRUE(fw().handles.disconnects.empty()) << c.what;
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << c.what << ": " << fw().memory.describe_live_allocations();
  }
}

TEST_F(pci_test, a_handle_count_beyond_the_buffer_is_not_read) {
  fake_pci_function* bridge = add_fake_pci_function(fw(), {1, 0x0604});
  unsigned calls = 0;
  fw().hooks.LocateHandle = [&](EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                                EFI_HANDLE* buffer) {
    EFI_STATUS status = fw().handles.locate_handle(type, protocol, key, size, buffer);
    // The second call fills the buffer and then claims four handles more than were stored. The
    // loop has to be bounded by the size that was allocated, or it would read past the block.
    if (++calls == 2) *size += 4 * sizeof(EFI_HANDLE);  // more than it returned
    return status;
  };

  stop_pci_bridge_dma();

  EXPECT_EQ(disconnected(), std::vector<EFI_HANDLE>{bridge->handle});
  EXPECT_EQ(bridge->write_count, 1u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

}  // namespace
