/*
 * Models PCI functions whose configuration space is a plain byte array. add_fake_pci_function
 * builds a function, fills in its registers and publishes it on a handle; the entry points cast
 * the protocol pointer back to that function. Each one lets enter inject an answer before it looks
 * at the function's own scripted status. Reads and writes share access_size as their bounds check,
 * and writes are logged along with how many disconnects came before.
 */
#include "support/pci_fake.h"

#include <cstring>

namespace {

fake_pci_function* function_of(EFI_PCI_IO_PROTOCOL* self) { return reinterpret_cast<fake_pci_function*>(self); }

// Bytes of an access, or 0 when the access leaves the 256-byte configuration space.
size_t access_size(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count) {
  // The wider enum values are the FIFO and fill variants, which are not modelled.
  if (width > EfiPciIoWidthUint64) return 0;
  size_t size = (size_t(1) << width) * count;
  // Four bytes at 0xFC end exactly at 256 and pass; at 0xFE they would end at 258 and yield 0. A
  // count of zero also yields 0, so callers treat it as an invalid access.
  return offset + size <= 256 ? size : 0;
}

EFI_STATUS EFIAPI pci_read(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                           void* buffer) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("PciIo.Pci.Read", fake_phase::boot)) return *answer;
  fake_pci_function* function = function_of(self);
  if (function->read_status != EFI_SUCCESS) return function->read_status;
  size_t size = access_size(width, offset, count);
  if (size == 0 || buffer == nullptr) return EFI_INVALID_PARAMETER;
  memcpy(buffer, function->config + offset, size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI pci_write(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                            void* buffer) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("PciIo.Pci.Write", fake_phase::boot)) return *answer;
  fake_pci_function* function = function_of(self);
  size_t size = access_size(width, offset, count);
  if (size == 0 || buffer == nullptr) return EFI_INVALID_PARAMETER;
  // The log is a fixed array inside the function, so a ninth write is reported as a test error and
  // not stored.
  if (function->write_count == fake_pci_function::max_writes) {
    fw.report_error("too many configuration writes to one PCI function");
    return EFI_DEVICE_ERROR;
  }
  // Starts at zero so that a one- or two-byte write leaves the upper bytes clear. For accesses
  // longer than four bytes the log keeps the first four, while the configuration space receives
  // them all.
  uint32_t value = 0;
  memcpy(&value, buffer, size < sizeof value ? size : sizeof value);
  // Logged before the scripted status is checked: a write made to fail appears in writes but
  // leaves config unchanged.
  function->writes[function->write_count++] = {offset, width, value, fw.handles.disconnects.size()};
  if (function->write_status != EFI_SUCCESS) return function->write_status;
  memcpy(function->config + offset, buffer, size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI pci_get_location(EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus, UINTN* device,
                                   UINTN* function_number) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("PciIo.GetLocation", fake_phase::boot)) return *answer;
  fake_pci_function* function = function_of(self);
  if (function->location_status != EFI_SUCCESS) return function->location_status;
  if (!segment || !bus || !device || !function_number) return EFI_INVALID_PARAMETER;
  *segment = function->segment;
  *bus = function->bus;
  *device = function->device;
  *function_number = function->function;
  return EFI_SUCCESS;
}

}  // namespace

fake_pci_function* add_fake_pci_function(fake_firmware& firmware, const fake_pci_setup& setup) {
  // Counts across all firmware instances in the process and wraps after 31, so a device number
  // depends on how many functions were made before. Tests should read it from the function rather
  // than assume it.
  static UINTN next_device = 0;
  // The statuses, write_count and the function number are not set below; they keep the values that
  // make gave them.
  fake_pci_function* function = firmware.make<fake_pci_function>();
  function->protocol.Pci.Read = pci_read;
  function->protocol.Pci.Write = pci_write;
  function->protocol.GetLocation = pci_get_location;
  function->segment = setup.segment;
  function->bus = setup.bus;
  function->device = next_device++ % 32;
  // Stored low byte first: class code 0x0300 puts 0x00 at 0x0A and 0x03 at 0x0B.
  function->set_config16(0x0A, setup.class_code);
  function->set_config16(0x04, setup.command);
  function->handle = firmware.handles.create_handle();
  firmware.handles.install(function->handle, EFI_PCI_IO_PROTOCOL_GUID, &function->protocol);
  return function;
}
