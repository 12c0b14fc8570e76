#include "support/firmware_tap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/fake_console.h"
#include "support/fake_firmware.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/load_file2.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/tcg2.h"

namespace {

firmware_tap* live_tap = nullptr;

constexpr uint64_t four_gib = 0x100000000ull;
// A size that a 32-bit firmware can report but no buffer can hold.
constexpr UINTN huge_size = 0xFFFFFFF0u;
constexpr uint64_t huge_address = 0xFFFFFFFFFFFFF000ull;

// Bends a size that a size query (EFI_BUFFER_TOO_SMALL) or a transfer (EFI_SUCCESS)
// reported: huge, zero, or not what was announced (one byte more for the query, one
// less for the transfer). Sizes cannot lie beyond 4 GiB, so that answer leaves it alone.
void bend_reported_size(hostile_answer answer, EFI_STATUS status, UINTN* size, UINTN huge) {
  switch (answer) {
    case hostile_answer::huge:
      *size = huge;
      break;
    case hostile_answer::zero:
      *size = 0;
      break;
    case hostile_answer::misaligned:
      *size = status == EFI_BUFFER_TOO_SMALL ? *size + 1 : *size - 1;
      break;
    case hostile_answer::beyond_4gib:
      break;
  }
}

// The fake's own entry points, called by the wrappers.
struct originals {
  decltype(EFI_BOOT_SERVICES::AllocatePool) allocate_pool;
  decltype(EFI_BOOT_SERVICES::AllocatePages) allocate_pages;
  decltype(EFI_BOOT_SERVICES::FreePool) free_pool;
  decltype(EFI_BOOT_SERVICES::FreePages) free_pages;
  decltype(EFI_BOOT_SERVICES::GetMemoryMap) get_memory_map;
  decltype(EFI_BOOT_SERVICES::HandleProtocol) handle_protocol;
  decltype(EFI_BOOT_SERVICES::LocateHandle) locate_handle;
  decltype(EFI_BOOT_SERVICES::LocateProtocol) locate_protocol;
  decltype(EFI_BOOT_SERVICES::LocateDevicePath) locate_device_path;
  decltype(EFI_BOOT_SERVICES::WaitForEvent) wait_for_event;
  decltype(EFI_RUNTIME_SERVICES::GetVariable) get_variable;
  decltype(EFI_RUNTIME_SERVICES::SetVirtualAddressMap) set_virtual_address_map;
  decltype(EFI_GRAPHICS_OUTPUT_PROTOCOL::QueryMode) query_mode = nullptr;
  decltype(EFI_TCG2_PROTOCOL::GetEventLog) get_event_log = nullptr;
  decltype(EFI_LOAD_FILE2_PROTOCOL::LoadFile) load_file = nullptr;
  decltype(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::OpenVolume) open_volume = nullptr;
  decltype(EFI_FILE_PROTOCOL::Open) open = nullptr;
  decltype(EFI_FILE_PROTOCOL::Read) read = nullptr;
  decltype(EFI_FILE_PROTOCOL::GetInfo) get_info = nullptr;
};
originals original;

firmware_tap& tap() { return firmware_tap::active(); }

std::string guid_name(const EFI_GUID* guid) {
  struct known {
    const EFI_GUID* guid;
    const char* name;
  };
  static const known names[] = {
      {&EFI_LOADED_IMAGE_PROTOCOL_GUID, "loaded image"},
      {&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, "graphics output"},
      {&EFI_CONSOLE_OUT_DEVICE_GUID, "console out"},
      {&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, "file system"},
      {&EFI_LOAD_FILE2_PROTOCOL_GUID, "load file 2"},
      {&EFI_TCG2_PROTOCOL_GUID, "TCG2"},
      {&EFI_RNG_PROTOCOL_GUID, "RNG"},
      {&EFI_PCI_IO_PROTOCOL_GUID, "PCI I/O"},
  };
  if (guid == nullptr) return "null";
  for (const known& k : names)
    if (same_guid(*k.guid, *guid)) return k.name;
  return "other";
}

// ---- boot services ---------------------------------------------------------------------

EFI_STATUS EFIAPI tap_allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  tap().record(tap().next_index()).detail = "pool " + std::to_string(type) + " " + std::to_string(size);
  return original.allocate_pool(type, size, buffer);
}

EFI_STATUS EFIAPI tap_allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                                     EFI_PHYSICAL_ADDRESS* memory) {
  const size_t index = tap().next_index();
  tap().record(index).detail = "pages " + std::to_string(type) + " " + std::to_string(pages);
  const EFI_STATUS status = original.allocate_pages(type, memory_type, pages, memory);
  // Only an address the firmware chooses can be bent; AllocateAddress names its own.
  if (status != EFI_SUCCESS || type == AllocateAddress || !tap().bending(index)) return status;
  // The pages go back at once; the caller is told of pages above 4 GiB instead.
  fake_firmware& fw = tap().firmware();
  fw.memory.free_pages(*memory, pages);
  *memory += four_gib;
  tap().set_phantom(*memory);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI tap_free_pool(void* buffer) {
  tap().record(tap().next_index()).released = reinterpret_cast<uintptr_t>(buffer);
  return original.free_pool(buffer);
}

EFI_STATUS EFIAPI tap_free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  tap().record(tap().next_index()).released = memory;
  if (tap().release_phantom(memory)) {
    if (auto answer = tap().firmware().enter("FreePages", fake_phase::boot)) return *answer;
    return EFI_SUCCESS;
  }
  return original.free_pages(memory, pages);
}

EFI_MEMORY_DESCRIPTOR* descriptor_at(EFI_MEMORY_DESCRIPTOR* map, UINTN index, UINTN stride) {
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(map) + index * stride);
}

EFI_STATUS EFIAPI tap_get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                     UINTN* descriptor_size, UINT32* descriptor_version) {
  const size_t index = tap().next_index();
  EFI_STATUS status = original.get_memory_map(map_size, map, map_key, descriptor_size, descriptor_version);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  switch (*answer) {
    case hostile_answer::huge:
      *map_size = huge_size;
      return EFI_BUFFER_TOO_SMALL;
    case hostile_answer::zero:
      *descriptor_size = 0;
      return EFI_SUCCESS;
    case hostile_answer::misaligned:
      // Part of the last descriptor only.
      *map_size -= 4;
      return EFI_SUCCESS;
    case hostile_answer::beyond_4gib:
      // The first conventional region reaches past 4 GiB.
      for (UINTN i = 0; i < *map_size / *descriptor_size; ++i) {
        EFI_MEMORY_DESCRIPTOR* d = descriptor_at(map, i, *descriptor_size);
        if (d->Type != EfiConventionalMemory) continue;
        d->NumberOfPages = (four_gib + 0x10000000 - d->PhysicalStart) / EFI_PAGE_SIZE;
        break;
      }
      return EFI_SUCCESS;
  }
  return status;
}

// A protocol installed without an interface: found, but null.
EFI_STATUS EFIAPI tap_handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  const size_t index = tap().next_index();
  tap().record(index).detail = guid_name(protocol);
  const EFI_STATUS status = original.handle_protocol(handle, protocol, interface);
  if (status == EFI_SUCCESS && tap().bending(index)) *interface = nullptr;
  return status;
}

EFI_STATUS EFIAPI tap_locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                                    EFI_HANDLE* buffer) {
  const size_t index = tap().next_index();
  // The probe asks for the size only; the list comes into a buffer.
  tap().record(index).detail = guid_name(protocol) + (buffer == nullptr ? " probe" : " list");
  const EFI_STATUS status = original.locate_handle(type, protocol, key, size, buffer);
  if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) return status;
  // Misaligned: not a whole number of handles.
  if (auto answer = tap().bending(index)) bend_reported_size(*answer, status, size, huge_size);
  return status;
}

EFI_STATUS EFIAPI tap_locate_protocol(const EFI_GUID* protocol, void* registration, void** interface) {
  const size_t index = tap().next_index();
  tap().record(index).detail = guid_name(protocol);
  const EFI_STATUS status = original.locate_protocol(protocol, registration, interface);
  if (status == EFI_SUCCESS && tap().bending(index)) *interface = nullptr;
  return status;
}

EFI_STATUS EFIAPI tap_locate_device_path(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** path,
                                         EFI_HANDLE* device) {
  tap().record(tap().next_index()).detail = guid_name(protocol);
  return original.locate_device_path(protocol, path, device);
}

EFI_STATUS EFIAPI tap_wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index) {
  const size_t call = tap().next_index();
  const EFI_STATUS status = original.wait_for_event(count, events, index);
  if (status != EFI_SUCCESS) return status;
  // An event that was not in the list.
  if (tap().bending(call)) *index = huge_size;
  return status;
}

// ---- runtime services ------------------------------------------------------------------

EFI_STATUS EFIAPI tap_get_variable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                   void* data) {
  const size_t index = tap().next_index();
  tap().record(index).detail = utf8_of(name);
  const UINTN asked = *size;
  std::vector<uint8_t> before(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + asked);
  const EFI_STATUS status = original.get_variable(name, guid, attributes, size, data);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  if (*answer == hostile_answer::huge) {
    *size = huge_size;
  } else if (*answer == hostile_answer::zero) {
    // Success without any data: the buffer keeps what it held.
    memcpy(data, before.data(), asked);
    *size = 0;
  }
  return status;
}

EFI_STATUS EFIAPI tap_set_virtual_address_map(UINTN map_size, UINTN descriptor_size, UINT32 version,
                                              EFI_MEMORY_DESCRIPTOR* map) {
  tap().set_virtual_map(map);
  return original.set_virtual_address_map(map_size, descriptor_size, version, map);
}

// ---- protocols ---------------------------------------------------------------------------

EFI_STATUS EFIAPI tap_query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 mode, UINTN* size,
                                 EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  const size_t index = tap().next_index();
  const EFI_STATUS status = original.query_mode(self, mode, size, info);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& mode_info = **info;
  switch (*answer) {
    case hostile_answer::huge:
      mode_info.HorizontalResolution = mode_info.VerticalResolution = mode_info.PixelsPerScanLine = 0xFFFFFFFF;
      break;
    case hostile_answer::zero:
      mode_info.HorizontalResolution = mode_info.VerticalResolution = mode_info.PixelsPerScanLine = 0;
      *size = 0;
      break;
    case hostile_answer::misaligned:
      // A pixel format that no firmware defines.
      mode_info.PixelFormat = static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(0x7FFFFFFF);
      break;
    case hostile_answer::beyond_4gib:
      break;
  }
  return status;
}

EFI_STATUS EFIAPI tap_get_event_log(EFI_TCG2_PROTOCOL* self, UINT32 format, EFI_PHYSICAL_ADDRESS* location,
                                    EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated) {
  const size_t index = tap().next_index();
  const EFI_STATUS status = original.get_event_log(self, format, location, last_entry, truncated);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  switch (*answer) {
    case hostile_answer::huge:
      *last_entry = huge_address;
      break;
    case hostile_answer::zero:
      *location = 0;
      break;
    case hostile_answer::misaligned:
      // The last event would start inside the first one.
      *last_entry = *location + 1;
      break;
    case hostile_answer::beyond_4gib:
      *location += four_gib;
      *last_entry += four_gib;
      break;
  }
  return status;
}

EFI_STATUS EFIAPI tap_load_file(EFI_LOAD_FILE2_PROTOCOL* self, EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                                UINTN* size, void* buffer) {
  const size_t index = tap().next_index();
  const EFI_STATUS status = original.load_file(self, path, boot_policy, size, buffer);
  if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) return status;
  if (auto answer = tap().bending(index)) bend_reported_size(*answer, status, size, 0xFFFFFFFF);
  return status;
}

void wrap_file(EFI_FILE_PROTOCOL* file);

EFI_STATUS EFIAPI tap_file_open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** file, const CHAR16* name, UINT64 mode,
                                UINT64 attributes) {
  const EFI_STATUS status = original.open(self, file, name, mode, attributes);
  if (status == EFI_SUCCESS) wrap_file(*file);
  return status;
}

EFI_STATUS EFIAPI tap_file_read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  const size_t index = tap().next_index();
  const UINTN asked = *size;
  const EFI_STATUS status = original.read(self, size, buffer);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  switch (*answer) {
    case hostile_answer::huge:
      *size = asked + 0x10000000;
      break;
    case hostile_answer::zero:
      *size = 0;
      break;
    case hostile_answer::misaligned:
      // One byte fewer reported than delivered.
      if (*size != 0) *size -= 1;
      break;
    case hostile_answer::beyond_4gib:
      break;
  }
  return status;
}

EFI_STATUS EFIAPI tap_file_get_info(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, void* buffer) {
  const size_t index = tap().next_index();
  const EFI_STATUS status = original.get_info(self, type, size, buffer);
  if (status != EFI_SUCCESS) return status;
  auto answer = tap().bending(index);
  if (!answer) return status;
  auto* info = static_cast<uint8_t*>(buffer);
  UINT64 file_size = 0;
  memcpy(&file_size, info + offsetof(EFI_FILE_INFO, FileSize), sizeof file_size);
  switch (*answer) {
    case hostile_answer::huge:
      file_size = 0xFFFFFFFFFFFFFFF0ull;
      break;
    case hostile_answer::zero:
      file_size = 0;
      break;
    case hostile_answer::misaligned:
      file_size += 1;
      break;
    case hostile_answer::beyond_4gib:
      file_size += four_gib;
      break;
  }
  memcpy(info + offsetof(EFI_FILE_INFO, FileSize), &file_size, sizeof file_size);
  return status;
}

void wrap_file(EFI_FILE_PROTOCOL* file) {
  if (original.open == nullptr) {
    original.open = file->Open;
    original.read = file->Read;
    original.get_info = file->GetInfo;
  }
  file->Open = tap_file_open;
  file->Read = tap_file_read;
  file->GetInfo = tap_file_get_info;
}

EFI_STATUS EFIAPI tap_open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  const EFI_STATUS status = original.open_volume(self, root);
  if (status == EFI_SUCCESS) wrap_file(*root);
  return status;
}

// Every interface of protocol that some handle carries.
std::vector<void*> interfaces_of(fake_firmware& fw, const EFI_GUID& protocol) {
  UINTN size = 0;
  if (fw.handles.locate_handle(ByProtocol, &protocol, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  std::vector<EFI_HANDLE> handles(size / sizeof(EFI_HANDLE));
  fw.handles.locate_handle(ByProtocol, &protocol, nullptr, &size, handles.data());
  std::vector<void*> found;
  for (EFI_HANDLE handle : handles) found.push_back(fw.handles.find(handle, protocol));
  return found;
}

template <typename T, typename F>
void wrap_member(F T::*member, F* kept, F wrapper, const std::vector<void*>& interfaces) {
  for (void* interface : interfaces) {
    T* protocol = static_cast<T*>(interface);
    if (*kept == nullptr) *kept = protocol->*member;
    protocol->*member = wrapper;
  }
}

}  // namespace

const char* name_of(hostile_answer answer) {
  switch (answer) {
    case hostile_answer::huge:
      return "huge";
    case hostile_answer::zero:
      return "zero";
    case hostile_answer::misaligned:
      return "misaligned";
    case hostile_answer::beyond_4gib:
      return "beyond_4gib";
  }
  return "?";
}

std::vector<hostile_answer> hostile_answers_of(const std::string& service) {
  using h = hostile_answer;
  if (service == "GetMemoryMap" || service == "File.GetInfo" || service == "TCG2.GetEventLog")
    return {h::huge, h::zero, h::misaligned, h::beyond_4gib};
  if (service == "LocateHandle" || service == "LoadFile2.LoadFile" || service == "File.Read" ||
      service == "GOP.QueryMode")
    return {h::huge, h::zero, h::misaligned};
  if (service == "GetVariable") return {h::huge, h::zero};
  if (service == "WaitForEvent") return {h::huge};
  if (service == "HandleProtocol" || service == "LocateProtocol") return {h::zero};
  if (service == "AllocatePages") return {h::beyond_4gib};
  return {};
}

firmware_tap::firmware_tap(fake_firmware& firmware) : firmware_(firmware) {
  if (live_tap != nullptr) {
    fprintf(stderr, "only one firmware_tap may exist at a time\n");
    abort();
  }
  live_tap = this;
  original = {};
  EFI_BOOT_SERVICES* bs = firmware.boot_services();
  EFI_RUNTIME_SERVICES* rt = firmware.runtime_services();
  original.allocate_pool = bs->AllocatePool;
  original.allocate_pages = bs->AllocatePages;
  original.free_pool = bs->FreePool;
  original.free_pages = bs->FreePages;
  original.get_memory_map = bs->GetMemoryMap;
  original.handle_protocol = bs->HandleProtocol;
  original.locate_handle = bs->LocateHandle;
  original.locate_protocol = bs->LocateProtocol;
  original.locate_device_path = bs->LocateDevicePath;
  original.wait_for_event = bs->WaitForEvent;
  original.get_variable = rt->GetVariable;
  original.set_virtual_address_map = rt->SetVirtualAddressMap;
  bs->AllocatePool = tap_allocate_pool;
  bs->AllocatePages = tap_allocate_pages;
  bs->FreePool = tap_free_pool;
  bs->FreePages = tap_free_pages;
  bs->GetMemoryMap = tap_get_memory_map;
  bs->HandleProtocol = tap_handle_protocol;
  bs->LocateHandle = tap_locate_handle;
  bs->LocateProtocol = tap_locate_protocol;
  bs->LocateDevicePath = tap_locate_device_path;
  bs->WaitForEvent = tap_wait_for_event;
  rt->GetVariable = tap_get_variable;
  rt->SetVirtualAddressMap = tap_set_virtual_address_map;

  wrap_member(&EFI_GRAPHICS_OUTPUT_PROTOCOL::QueryMode, &original.query_mode, tap_query_mode,
              interfaces_of(firmware, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
  wrap_member(&EFI_TCG2_PROTOCOL::GetEventLog, &original.get_event_log, tap_get_event_log,
              interfaces_of(firmware, EFI_TCG2_PROTOCOL_GUID));
  wrap_member(&EFI_LOAD_FILE2_PROTOCOL::LoadFile, &original.load_file, tap_load_file,
              interfaces_of(firmware, EFI_LOAD_FILE2_PROTOCOL_GUID));
  wrap_member(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::OpenVolume, &original.open_volume, tap_open_volume,
              interfaces_of(firmware, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
}

firmware_tap::~firmware_tap() {
  EFI_BOOT_SERVICES* bs = firmware_.boot_services();
  EFI_RUNTIME_SERVICES* rt = firmware_.runtime_services();
  bs->AllocatePool = original.allocate_pool;
  bs->AllocatePages = original.allocate_pages;
  bs->FreePool = original.free_pool;
  bs->FreePages = original.free_pages;
  bs->GetMemoryMap = original.get_memory_map;
  bs->HandleProtocol = original.handle_protocol;
  bs->LocateHandle = original.locate_handle;
  bs->LocateProtocol = original.locate_protocol;
  bs->LocateDevicePath = original.locate_device_path;
  bs->WaitForEvent = original.wait_for_event;
  rt->GetVariable = original.get_variable;
  rt->SetVirtualAddressMap = original.set_virtual_address_map;
  live_tap = nullptr;
}

firmware_tap& firmware_tap::active() {
  if (live_tap == nullptr) {
    fprintf(stderr, "a tapped entry point was called with no firmware_tap alive\n");
    abort();
  }
  return *live_tap;
}

size_t firmware_tap::next_index() const { return firmware_.calls().size(); }

tapped_call& firmware_tap::record(size_t index) {
  if (calls_.size() <= index) calls_.resize(index + 1);
  return calls_[index];
}

const tapped_call& firmware_tap::call(size_t index) { return record(index); }

std::optional<hostile_answer> firmware_tap::bending(size_t index) {
  record(index).bendable = true;
  if (index != bent_call_) return std::nullopt;
  bent_done_ = true;
  record(index).bent = true;
  return answer_;
}

bool firmware_tap::release_phantom(uint64_t address) {
  if (phantom_ == 0 || phantom_released_ || address != phantom_) return false;
  phantom_released_ = true;
  return true;
}
