// Two passes over the handles with PCI I/O, in the order LocateHandle gives them; the
// list is not fetched again after the disconnections of the first pass.
//
// Display controllers (base class 0x03, every sub-class) keep their drivers: a display
// behind a bridge, such as a virtio GPU behind a root port, may otherwise give up the
// frame buffer that the kernel is told about.
#include "efi/pci/bridge_dma.h"

#include "efi/console/console.h"
#include "efi/firmware.h"
#include "efi/pci/pci_config.h"
#include "uefi/protocols/pci_io.h"

namespace {

EFI_PCI_IO_PROTOCOL* pci_io_of(EFI_HANDLE handle) {
  void* interface = nullptr;
  EFI_STATUS status = boot_services()->HandleProtocol(handle, &EFI_PCI_IO_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) return nullptr;
  return static_cast<EFI_PCI_IO_PROTOCOL*>(interface);
}

bool read_config16(EFI_PCI_IO_PROTOCOL* pci_io, uint32_t offset, uint16_t* value) {
  return !EFI_ERROR(pci_io->Pci.Read(pci_io, EfiPciIoWidthUint16, offset, 1, value));
}

// Whether the firmware's drivers may be detached from the device.
bool may_disconnect(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* pci_io = pci_io_of(handle);
  if (pci_io == nullptr) return false;
  UINTN segment, bus, device, function;
  if (EFI_ERROR(pci_io->GetLocation(pci_io, &segment, &bus, &device, &function))) return false;
  if (bus == 0) return false;
  uint16_t class_code;
  if (!read_config16(pci_io, pci_class_code_offset, &class_code)) return false;
  return pci_base_class(class_code) != pci_base_class_display;
}

void stop_bridge_bus_master(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* pci_io = pci_io_of(handle);
  if (pci_io == nullptr) return;
  uint16_t class_code;
  if (!read_config16(pci_io, pci_class_code_offset, &class_code)) return;
  if (class_code != pci_class_bridge_pci_to_pci) return;
  uint16_t command;
  if (!read_config16(pci_io, pci_command_offset, &command)) return;
  if ((command & pci_command_bus_master) == 0) return;
  command = static_cast<uint16_t>(command & ~pci_command_bus_master);
  if (EFI_ERROR(pci_io->Pci.Write(pci_io, EfiPciIoWidthUint16, pci_command_offset, 1, &command)))
    log_message(LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
}

}  // namespace

void stop_pci_bridge_dma() {
  EFI_BOOT_SERVICES* services = boot_services();
  UINTN size = 0;
  EFI_STATUS status = services->LocateHandle(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr, &size, nullptr);
  if (status == EFI_SUCCESS || status == EFI_NOT_FOUND) return;
  if (status != EFI_BUFFER_TOO_SMALL) {
    log_message(LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
    return;
  }

  void* buffer = nullptr;
  if (EFI_ERROR(services->AllocatePool(EfiLoaderData, size, &buffer))) {
    log_message(LEVEL_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
    return;
  }
  const UINTN allocated = size;
  status = services->LocateHandle(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr, &size, static_cast<EFI_HANDLE*>(buffer));
  if (EFI_ERROR(status)) {
    log_message(LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
    services->FreePool(buffer);
    return;
  }

  // The count comes from the size the firmware reports, but never exceeds the buffer.
  EFI_HANDLE* handles = static_cast<EFI_HANDLE*>(buffer);
  const UINTN count = (size < allocated ? size : allocated) / sizeof(EFI_HANDLE);
  for (UINTN i = 0; i < count; ++i)
    if (may_disconnect(handles[i])) services->DisconnectController(handles[i], nullptr, nullptr);
  for (UINTN i = 0; i < count; ++i) stop_bridge_bus_master(handles[i]);

  services->FreePool(buffer);
}
