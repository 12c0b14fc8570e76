// An initial RAM disk provider for the fake firmware: EFI_LOAD_FILE2_PROTOCOL and a
// device path on a handle of their own. The path is the vendor media path of
// KORVA_EFI_INITRD_MEDIA_GUID unless a test gives other nodes.
//
// LoadFile answers a call without a buffer, or with one smaller than the contents, with
// EFI_BUFFER_TOO_SMALL and the contents' size, and fills a large enough buffer. Scripted
// answers replace the model for the next calls, in order. Calls go through
// fake_firmware::enter as "LoadFile2.LoadFile".
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "support/fake_firmware.h"
#include "uefi/protocols/load_file2.h"

struct fake_load_file_answer {
  EFI_STATUS status;
  UINTN size;         // written back as BufferSize
  bool fill = false;  // copy the contents into the buffer (as far as the caller's size allows)
};

struct fake_load_file_call {
  const EFI_DEVICE_PATH_PROTOCOL* file_path;
  BOOLEAN boot_policy;
  UINTN size;  // BufferSize as passed in
  void* buffer;
};

class fake_initrd_provider {
 public:
  fake_initrd_provider(fake_firmware& firmware, std::vector<uint8_t> contents);
  fake_initrd_provider(fake_firmware& firmware, std::vector<uint8_t> contents,
                       const std::vector<std::vector<uint8_t>>& path_nodes);
  fake_initrd_provider(const fake_initrd_provider&) = delete;
  fake_initrd_provider& operator=(const fake_initrd_provider&) = delete;

  std::vector<uint8_t> contents;
  std::deque<fake_load_file_answer> script;
  std::vector<fake_load_file_call> calls;

  EFI_HANDLE handle() const { return handle_; }
  EFI_LOAD_FILE2_PROTOCOL* protocol() const;

  EFI_STATUS load_file(EFI_DEVICE_PATH_PROTOCOL* file_path, BOOLEAN boot_policy, UINTN* size, void* buffer);

 private:
  fake_firmware& firmware_;
  EFI_HANDLE handle_ = nullptr;
  void* protocol_ = nullptr;
};
