// All named files end up in one block of pages, each directly behind the one before.
// The block is replaced by a larger one only when a file does not fit into the pages
// already held; the earlier contents are copied once.
//
// File sizes and the firmware's answers are not trusted: a size that would take the
// total past what 32 bits can hold fails like an allocation, a Read that reports more
// than it was asked for or no progress fails like a Read, an empty name or a directory
// is not loaded, and pages are always released by the size they were allocated with.
#include "efi/files/dtb_files.h"

#include <string.h>

#include "efi/console/console.h"
#include "efi/files/option_file_names.h"
#include "efi/memory/memory_services.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr size32 page_size = EFI_PAGE_SIZE;
// The largest total whose page count fits in 32 bits.
constexpr size32 largest_total = 0xFFFFF000u;
constexpr UINTN file_info_size = 0x250;  // the fixed part and a FileName of 256 units
static_assert(file_info_size == offsetof(EFI_FILE_INFO, FileName) + (option_file_name_limit + 1) * sizeof(CHAR16));

// Status for an answer that the firmware reported as a success but that breaks the
// service's contract.
constexpr EFI_STATUS broken_answer = EFI_LOAD_ERROR;
// Status for a name that names no file that could be loaded (empty, or a directory).
constexpr EFI_STATUS not_a_file = EFI_NOT_FOUND;

size32 pages_of(size32 size) { return size / page_size + (size % page_size != 0); }

struct file_block {
  address32 address;  // 0 while nothing is allocated
  size32 allocated;   // the size the pages were allocated with
  size32 used;        // bytes of file contents
};

void release_block(const file_block& block) { release_pages(block.allocated, block.address); }

EFI_STATUS allocate_below_limits(size32 size, address32* address, address32 soft_limit, address32 hard_limit) {
  if (soft_limit < hard_limit) {
    EFI_STATUS status = allocate_pages_below(size, address, soft_limit);
    if (status != EFI_OUT_OF_RESOURCES) return status;
  }
  return allocate_pages_below(size, address, hard_limit);
}

// Makes room for size more bytes behind the contents.
EFI_STATUS grow_block(file_block& block, uint64_t size, address32 soft_limit, address32 hard_limit) {
  if (size > largest_total - block.used) return EFI_OUT_OF_RESOURCES;
  const size32 new_total = block.used + static_cast<size32>(size);
  if (pages_of(new_total) <= pages_of(block.allocated)) return EFI_SUCCESS;
  address32 address = 0;
  EFI_STATUS status = allocate_below_limits(new_total, &address, soft_limit, hard_limit);
  if (status != EFI_SUCCESS) return status;
  if (block.address != 0) {
    memcpy(pointer_to(address), pointer_to(block.address), block.used);
    release_block(block);
  }
  block.address = address;
  block.allocated = new_total;
  return EFI_SUCCESS;
}

EFI_STATUS open_image_volume(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, EFI_FILE_PROTOCOL** volume) {
  void* interface = nullptr;
  EFI_STATUS status =
      boot_services()->HandleProtocol(loaded_image->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface);
  // A protocol may be installed without an interface, as a mere mark on the handle.
  if (status == EFI_SUCCESS && interface == nullptr) status = broken_answer;
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to handle fs_proto\n");
    return status;
  }
  auto* file_system = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* root = nullptr;
  status = file_system->OpenVolume(file_system, &root);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to open volume\n");
    return status;
  }
  *volume = root;
  return EFI_SUCCESS;
}

EFI_STATUS read_whole(EFI_FILE_PROTOCOL* file, address32 destination, size32 size) {
  size32 left = size;
  while (left > 0) {
    UINTN count = left;
    EFI_STATUS status = file->Read(file, &count, pointer_to(destination));
    if (status == EFI_SUCCESS && (count == 0 || count > left)) status = broken_answer;
    if (status != EFI_SUCCESS) {
      log_message(LEVEL_ERROR "ERROR: Failed to read file\n");
      return status;
    }
    destination += static_cast<size32>(count);
    left -= static_cast<size32>(count);
  }
  return EFI_SUCCESS;
}

// Appends the open file's contents to the block.
EFI_STATUS append_file(EFI_FILE_PROTOCOL* file, const option_file_name& name, file_block& block,
                       address32 soft_limit, address32 hard_limit) {
  alignas(8) UINT8 info[file_info_size] = {};
  UINTN info_size = sizeof info;
  EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &info_size, info);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to get file info\n");
    return status;
  }
  UINT64 file_size = 0;
  UINT64 attributes = 0;
  memcpy(&file_size, info + offsetof(EFI_FILE_INFO, FileSize), sizeof file_size);
  memcpy(&attributes, info + offsetof(EFI_FILE_INFO, Attribute), sizeof attributes);
  if ((attributes & EFI_FILE_DIRECTORY) != 0) {
    log_message(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", name);
    return not_a_file;
  }

  status = grow_block(block, file_size, soft_limit, hard_limit);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to allocate memory for files\n");
    return status;
  }
  const size32 size = static_cast<size32>(file_size);
  status = read_whole(file, block.address + block.used, size);
  if (status != EFI_SUCCESS) return status;
  block.used += size;
  return EFI_SUCCESS;
}

EFI_STATUS load_file(EFI_FILE_PROTOCOL* volume, const option_file_name& name, file_block& block,
                     address32 soft_limit, address32 hard_limit) {
  // Open would hand back the volume's root directory itself for an empty name.
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS status = name[0] == 0 ? not_a_file : volume->Open(volume, &file, name, EFI_FILE_MODE_READ, 0);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", name);
    return status;
  }
  status = append_file(file, name, block, soft_limit, hard_limit);
  file->Close(file);
  return status;
}

}  // namespace

EFI_STATUS load_command_line_files(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, const CHAR16* option_text,
                                   size32 option_size, address32 soft_limit, address32 hard_limit,
                                   address32* load_addr, size32* load_size) {
  if (load_addr == nullptr || load_size == nullptr) return EFI_INVALID_PARAMETER;

  load_options_cursor cursor = load_options_start(loaded_image->LoadOptions, loaded_image->LoadOptionsSize);
  option_file_name name;
  file_block block = {0, 0, 0};
  EFI_FILE_PROTOCOL* volume = nullptr;
  while (next_option_file_name(cursor, option_text, option_size, name)) {
    if (volume == nullptr) {
      EFI_STATUS status = open_image_volume(loaded_image, &volume);
      if (status != EFI_SUCCESS) return status;
    }
    EFI_STATUS status = load_file(volume, name, block, soft_limit, hard_limit);
    if (status != EFI_SUCCESS) {
      volume->Close(volume);
      release_block(block);
      return status;
    }
  }
  if (volume != nullptr) volume->Close(volume);
  *load_addr = block.address;
  *load_size = block.used;
  return EFI_SUCCESS;
}
