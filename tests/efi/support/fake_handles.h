// Handle database of the fake firmware: handles, the protocols installed on them, and
// the services that find them (HandleProtocol, LocateHandle, LocateProtocol,
// LocateDevicePath), plus the record of DisconnectController calls.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/boot_services.h"
#include "uefi/guids.h"
#include "uefi/protocols/device_path.h"

class fake_firmware;

struct fake_disconnect {
  EFI_HANDLE controller;
  EFI_HANDLE driver;
  EFI_HANDLE child;
};

// One device-path node: type, subtype and the bytes after the 4-byte header.
std::vector<uint8_t> device_path_node(uint8_t type, uint8_t subtype, const std::vector<uint8_t>& payload = {});
// A vendor media node (MEDIA_DEVICE_PATH / MEDIA_VENDOR_DP) carrying a GUID.
std::vector<uint8_t> vendor_media_node(const EFI_GUID& vendor);
// Bytes of a device path up to (not including) its end-of-path node.
size_t device_path_size(const EFI_DEVICE_PATH_PROTOCOL* path);

class fake_handles {
 public:
  explicit fake_handles(fake_firmware& firmware) : firmware_(firmware) {}

  // Handles live in firmware memory; they are created in order and found in that order.
  EFI_HANDLE create_handle();
  void install(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  void uninstall(EFI_HANDLE handle, const EFI_GUID& protocol);
  void* find(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  bool known(EFI_HANDLE handle) const;
  // Copies the nodes and an end node into firmware memory.
  EFI_DEVICE_PATH_PROTOCOL* make_device_path(const std::vector<std::vector<uint8_t>>& nodes);

  // Models of the services.
  EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
  EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                           EFI_HANDLE* buffer);
  EFI_STATUS locate_protocol(const EFI_GUID* protocol, void* registration, void** interface);
  EFI_STATUS locate_device_path(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);
  EFI_STATUS disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);

  std::vector<fake_disconnect> disconnects;
  EFI_STATUS disconnect_status = EFI_SUCCESS;

 private:
  struct protocol_entry {
    EFI_GUID guid;
    void* interface;
  };
  struct handle_entry {
    EFI_HANDLE handle;
    std::vector<protocol_entry> protocols;
  };
  handle_entry* entry(EFI_HANDLE handle);
  const handle_entry* entry(EFI_HANDLE handle) const;

  fake_firmware& firmware_;
  std::vector<handle_entry> handles_;
};

bool same_guid(const EFI_GUID& a, const EFI_GUID& b);
