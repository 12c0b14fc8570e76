// One size query, one allocation below the ceiling, one transfer straight into the
// pages. The provider's answers are checked: its size must be that of a RAM disk that
// 32-bit pages can hold, and the transfer may not report more than the query did. The
// pages the caller receives are exactly those of the size it is told.
#include "efi/files/initrd.h"

#include "efi/console/console.h"
#include "efi/files/initrd_media_path.h"
#include "efi/memory/memory_services.h"
#include "uefi/protocols/load_file2.h"

const initrd_media_path_record initrd_media_device_path = {
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID), 0}},
    KORVA_EFI_INITRD_MEDIA_GUID,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

namespace {

constexpr UINTN page_size = EFI_PAGE_SIZE;
// The largest size whose page count fits in 32 bits.
constexpr UINTN largest_size = 0xFFFFF000u;

UINTN pages_of(UINTN size) { return size / page_size + (size % page_size != 0); }

// The handle whose device path is the whole of ours; the path behind the match (the end
// node) is what LoadFile is given. A handle whose path only begins ours, such as one
// with an empty path, offers something else.
EFI_STATUS find_provider(EFI_LOAD_FILE2_PROTOCOL** provider, EFI_DEVICE_PATH_PROTOCOL** remaining_path) {
  // The firmware moves the pointer, never writes through it.
  EFI_DEVICE_PATH_PROTOCOL* path =
      const_cast<EFI_DEVICE_PATH_PROTOCOL*>(&initrd_media_device_path.vendor);
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = boot_services()->LocateDevicePath(&EFI_LOAD_FILE2_PROTOCOL_GUID, &path, &handle);
  if (status != EFI_SUCCESS) return status;
  if (path != &initrd_media_device_path.end) return EFI_NOT_FOUND;
  void* interface = nullptr;
  status = boot_services()->HandleProtocol(handle, &EFI_LOAD_FILE2_PROTOCOL_GUID, &interface);
  if (status != EFI_SUCCESS) return status;
  // A protocol may be installed without an interface, as a mere mark on the handle.
  if (interface == nullptr) return EFI_LOAD_ERROR;
  *provider = static_cast<EFI_LOAD_FILE2_PROTOCOL*>(interface);
  *remaining_path = path;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS load_initrd_from_media_path(address32* initrd_addr, size32* initrd_size, address32 ceiling) {
  if (initrd_addr == nullptr || initrd_size == nullptr) return EFI_INVALID_PARAMETER;

  EFI_LOAD_FILE2_PROTOCOL* provider = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  EFI_STATUS status = find_provider(&provider, &path);
  if (status == EFI_NOT_FOUND) {
    *initrd_addr = 0;
    *initrd_size = 0;
    return EFI_SUCCESS;
  }
  if (status != EFI_SUCCESS) return status;

  UINTN size = 0;
  status = provider->LoadFile(provider, path, false, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0 || size > largest_size) return EFI_LOAD_ERROR;
  const UINTN allocated_size = size;

  address32 address = 0;
  status = allocate_pages_below(static_cast<size32>(allocated_size), &address, ceiling);
  if (status != EFI_SUCCESS) return status;

  status = provider->LoadFile(provider, path, false, &size, pointer_to(address));
  if (status != EFI_SUCCESS || size == 0 || size > allocated_size) {
    release_pages(static_cast<size32>(allocated_size), address);
    return EFI_LOAD_ERROR;
  }
  // A shorter RAM disk than announced: the whole pages behind it go back now.
  const UINTN kept_pages = pages_of(size);
  const UINTN spare_pages = pages_of(allocated_size) - kept_pages;
  if (spare_pages != 0)
    release_pages(static_cast<size32>(spare_pages * page_size), address + static_cast<size32>(kept_pages * page_size));

  *initrd_addr = address;
  *initrd_size = static_cast<size32>(size);
  log_message(LEVEL_INFO "Loaded initrd from KORVA_EFI_INITRD_MEDIA_GUID device path\n");
  return EFI_SUCCESS;
}
