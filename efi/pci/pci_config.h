// Fields of a PCI function's configuration space that the EFI stub reads and writes.
#pragma once

#include <stdint.h>

inline constexpr uint32_t pci_command_offset = 0x04;     // 16 bits
inline constexpr uint32_t pci_class_code_offset = 0x0A;  // 16 bits: sub-class, then base class
inline constexpr uint16_t pci_command_bus_master = 0x0004;

// The 16-bit class code is base class << 8 | sub-class.
inline constexpr uint8_t pci_base_class_display = 0x03;
inline constexpr uint16_t pci_class_bridge_pci_to_pci = 0x0604;

inline constexpr uint8_t pci_base_class(uint16_t class_code) { return static_cast<uint8_t>(class_code >> 8); }
