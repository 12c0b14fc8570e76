// PCI functions for the fake firmware: each one an EFI_PCI_IO_PROTOCOL on a handle of its
// own, with a scripted configuration space, location and answers. Configuration writes
// are recorded (and applied to the configuration space).
#pragma once

#include <cstdint>

#include "support/fake_firmware.h"
#include "uefi/protocols/pci_io.h"

struct fake_pci_config_write {
  uint32_t offset;
  EFI_PCI_IO_PROTOCOL_WIDTH width;
  uint32_t value;
  size_t disconnects_before;  // DisconnectController calls made before this write
};

// Lives in firmware memory; the protocol comes first, so This is the function itself.
struct fake_pci_function {
  EFI_PCI_IO_PROTOCOL protocol;
  EFI_HANDLE handle;
  UINTN segment, bus, device, function;
  uint8_t config[256];
  EFI_STATUS location_status;
  EFI_STATUS read_status;
  EFI_STATUS write_status;
  static constexpr unsigned max_writes = 8;
  fake_pci_config_write writes[max_writes];
  unsigned write_count;

  uint16_t config16(uint32_t offset) const { return uint16_t(config[offset] | config[offset + 1] << 8); }
  void set_config16(uint32_t offset, uint16_t value) {
    config[offset] = uint8_t(value);
    config[offset + 1] = uint8_t(value >> 8);
  }
};

struct fake_pci_setup {
  UINTN bus;
  uint16_t class_code;  // base class << 8 | sub-class (configuration offset 0x0A)
  uint16_t command = 0x0007;
  UINTN segment = 0;
};

// A function with the class code and command register of setup, on a new handle that
// carries EFI_PCI_IO_PROTOCOL (found by LocateHandle in the order of creation).
fake_pci_function* add_fake_pci_function(fake_firmware& firmware, const fake_pci_setup& setup);
