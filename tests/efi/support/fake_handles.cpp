/*
 * Models the handle database as a list of handles in creation order, each with its list of GUID
 * and interface pairs. Tests and the firmware fill it with create_handle() and then install(); the
 * service models search it linearly, so the earliest handle wins where several would do.
 * Interfaces are stored as plain pointers and stay owned by whoever installed them. Device paths
 * are built as byte vectors, copied into the arena by make_device_path() and compared byte by byte
 * in locate_device_path().
 */
#include "support/fake_handles.h"

#include <cstring>

#include "support/fake_firmware.h"

bool same_guid(const EFI_GUID& a, const EFI_GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

std::vector<uint8_t> device_path_node(uint8_t type, uint8_t subtype, const std::vector<uint8_t>& payload) {
  size_t length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + payload.size();
  // The length covers the 4-byte header and is stored low byte first: a 16-byte GUID payload gives
  // 20, stored as 0x14, 0x00.
  std::vector<uint8_t> node = {type, subtype, uint8_t(length), uint8_t(length >> 8)};
  node.insert(node.end(), payload.begin(), payload.end());
  return node;
}

std::vector<uint8_t> vendor_media_node(const EFI_GUID& vendor) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&vendor);
  return device_path_node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, std::vector<uint8_t>(bytes, bytes + sizeof vendor));
}

// Walks from node to node by their stored lengths. A 20-byte vendor node followed by the end node
// gives 20.
size_t device_path_size(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(path);
  const uint8_t* node = start;
  for (;;) {
    uint8_t type = node[0];
    uint8_t subtype = node[1];
    size_t length = node[2] | size_t(node[3]) << 8;
    if (type == END_DEVICE_PATH_TYPE && subtype == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    // A length below the header size, 0 above all, would keep the walk on the same node or land it
    // inside the header.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;  // malformed: stop here
    node += length;
  }
  return size_t(node - start);
}

EFI_HANDLE fake_handles::create_handle() {
  // The contents are not used; the block only supplies an address that no other live allocation
  // shares.
  EFI_HANDLE handle = firmware_.memory.firmware_allocate(16);
  handles_.push_back({handle, {}});
  return handle;
}

// The pointer refers into handles_, so it must not be kept across create_handle(), which may move
// the entries.
fake_handles::handle_entry* fake_handles::entry(EFI_HANDLE handle) {
  for (handle_entry& e : handles_)
    if (e.handle == handle) return &e;
  return nullptr;
}

const fake_handles::handle_entry* fake_handles::entry(EFI_HANDLE handle) const {
  for (const handle_entry& e : handles_)
    if (e.handle == handle) return &e;
  return nullptr;
}

bool fake_handles::known(EFI_HANDLE handle) const { return entry(handle) != nullptr; }

void fake_handles::install(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  handle_entry* e = entry(handle);
  if (!e) {
    firmware_.report_error("install on an unknown handle");
    return;
  }
  for (protocol_entry& p : e->protocols)
    if (same_guid(p.guid, protocol)) {
      // Reinstalling a protocol swaps its interface in place, so a handle carries a GUID at most
      // once.
      p.interface = interface;
      return;
    }
  e->protocols.push_back({protocol, interface});
}

// Unlike install(), an unknown handle or an absent protocol is quietly ignored.
void fake_handles::uninstall(EFI_HANDLE handle, const EFI_GUID& protocol) {
  handle_entry* e = entry(handle);
  if (!e) return;
  for (auto it = e->protocols.begin(); it != e->protocols.end(); ++it)
    if (same_guid(it->guid, protocol)) {
      e->protocols.erase(it);
      return;
    }
}

// Null stands for an unknown handle, an absent protocol or one installed with a null interface;
// known() tells the first case apart.
void* fake_handles::find(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  const handle_entry* e = entry(handle);
  if (!e) return nullptr;
  for (const protocol_entry& p : e->protocols)
    if (same_guid(p.guid, protocol)) return p.interface;
  return nullptr;
}

EFI_DEVICE_PATH_PROTOCOL* fake_handles::make_device_path(const std::vector<std::vector<uint8_t>>& nodes) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& node : nodes) bytes.insert(bytes.end(), node.begin(), node.end());
  // The end node has no payload, so it is just a 4-byte header. device_path_size() relies on it to
  // stop.
  std::vector<uint8_t> end = device_path_node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  bytes.insert(bytes.end(), end.begin(), end.end());
  void* copy = firmware_.memory.firmware_allocate(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(copy);
}

EFI_STATUS fake_handles::handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  const handle_entry* e = entry(handle);
  if (!e) return EFI_INVALID_PARAMETER;
  for (const protocol_entry& p : e->protocols)
    if (same_guid(p.guid, *protocol)) {
      *interface = p.interface;
      return EFI_SUCCESS;
    }
  *interface = nullptr;
  return EFI_UNSUPPORTED;
}

EFI_STATUS fake_handles::locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* /*key*/,
                                       UINTN* size, EFI_HANDLE* buffer) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (type != AllHandles && type != ByProtocol) return EFI_UNSUPPORTED;
  if (type == ByProtocol && protocol == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  for (const handle_entry& e : handles_) {
    bool carries = type == AllHandles;
    // For AllHandles carries is already true, so the short circuit keeps protocol, which may be
    // null in that case, from being dereferenced.
    for (const protocol_entry& p : e.protocols) carries = carries || same_guid(p.guid, *protocol);
    if (carries) found.push_back(e.handle);
  }
  if (found.empty()) return EFI_NOT_FOUND;
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // Tested before the buffer, so a caller can ask for the size with *size = 0 and a null buffer.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  memcpy(buffer, found.data(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

EFI_STATUS fake_handles::locate_protocol(const EFI_GUID* protocol, void* /*registration*/, void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  for (const handle_entry& e : handles_)
    for (const protocol_entry& p : e.protocols)
      if (same_guid(p.guid, *protocol)) {
        *interface = p.interface;
        return EFI_SUCCESS;
      }
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

// The handle carrying the protocol whose device path is the longest prefix of *path;
// *path then points at the rest of the caller's path.
EFI_STATUS fake_handles::locate_device_path(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** path,
                                            EFI_HANDLE* device) {
  if (protocol == nullptr || path == nullptr || *path == nullptr) return EFI_INVALID_PARAMETER;
  // Both sizes leave out the end node; otherwise the end of a shorter path would be compared with
  // the next node of the caller's path and no proper prefix would match.
  size_t source_size = device_path_size(*path);
  const uint8_t* source = reinterpret_cast<const uint8_t*>(*path);
  const handle_entry* best = nullptr;
  size_t best_size = 0;
  for (const handle_entry& e : handles_) {
    bool carries = false;
    const EFI_DEVICE_PATH_PROTOCOL* own = nullptr;
    for (const protocol_entry& p : e.protocols) {
      carries = carries || same_guid(p.guid, *protocol);
      if (same_guid(p.guid, EFI_DEVICE_PATH_PROTOCOL_GUID)) own = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p.interface);
    }
    if (!carries || own == nullptr) continue;
    size_t size = device_path_size(own);
    // Nodes carry their own lengths, so equal bytes over the whole of own also mean equal node
    // boundaries.
    if (size > source_size || memcmp(own, source, size) != 0) continue;
    // Strictly longer, so a tie stays with the handle created first. A path holding only an end
    // node has size 0 and matches any source; testing best rather than best_size lets it count.
    // With candidates of 20 and 44 bytes, the 44-byte one wins.
    if (!best || size > best_size) {
      best = &e;
      best_size = size;
    }
  }
  if (!best) return EFI_NOT_FOUND;
  // A missing match is reported before a null device, and neither case changes *path.
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  *device = best->handle;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(source + best_size));
  return EFI_SUCCESS;
}

EFI_STATUS fake_handles::disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
  // The call is recorded whatever disconnect_status says, so a test can make it fail and still see
  // its arguments.
  disconnects.push_back({controller, driver, child});
  return disconnect_status;
}
