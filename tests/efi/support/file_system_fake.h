// A simple file system for the fake firmware: one volume of named files, installed on a
// handle (the loaded image's DeviceHandle unless a test names another) as
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL. Every handle that OpenVolume or Open gives out is an
// EFI_FILE_PROTOCOL of its own in firmware memory.
//
// Read follows a script of answers per file (short, zero-byte and over-reported reads,
// failures) and then delivers whatever is asked for, up to the end of the contents.
// GetInfo may report a FileSize other than the contents' size. Every call goes through
// fake_firmware::enter under the names "FileSystem.OpenVolume", "File.Open",
// "File.GetInfo", "File.Read" and "File.Close", so fail_call works on them.
//
// Misuse is reported to the firmware: Open with anything but read-only access, Open of
// a name on a file that is not a directory, Read of a directory, calls on a closed
// handle, a second Close.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_firmware.h"
#include "uefi/protocols/simple_file_system.h"

enum class fake_read_kind {
  at_most,      // delivers at most bytes (never more than asked or left)
  nothing,      // answers success with 0 bytes
  over_report,  // delivers what is asked (up to what is left) and reports bytes more
  fail,         // answers status and delivers nothing
};

struct fake_read_step {
  fake_read_kind kind;
  uint64_t bytes = 0;
  EFI_STATUS status = EFI_SUCCESS;
};

struct fake_file {
  std::vector<uint8_t> contents;
  bool directory = false;
  std::optional<uint64_t> reported_size;  // FileSize that GetInfo reports instead
  std::deque<fake_read_step> reads;       // answers of the first Read calls
};

fake_file fake_file_of(const std::string& contents);

struct fake_read_call {
  std::u16string name;
  uint64_t asked;
  uint64_t position;  // bytes delivered before this call
};

class fake_file_system {
 public:
  explicit fake_file_system(fake_firmware& firmware) : fake_file_system(firmware, firmware.device_handle()) {}
  fake_file_system(fake_firmware& firmware, EFI_HANDLE handle);
  fake_file_system(const fake_file_system&) = delete;
  fake_file_system& operator=(const fake_file_system&) = delete;

  // name: as Open receives it (the path below the root, '\' separated).
  void add_file(const std::u16string& name, fake_file file);
  void add_file(const std::u16string& name, const std::string& contents) {
    add_file(name, fake_file_of(contents));
  }
  // When set, a name that was not added opens a file whose contents are the name in
  // UTF-8 followed by '|'.
  bool any_name_opens = false;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol() const;

  // What the code under test did.
  std::vector<std::u16string> opened;  // every name handed to Open, in order
  std::vector<fake_read_call> reads;
  size_t volumes_opened = 0;
  size_t open_handles() const;  // volumes and files not closed yet

  // The models behind the protocol entry points.
  EFI_STATUS open_volume(EFI_FILE_PROTOCOL** root);
  EFI_STATUS open(uint32_t handle, EFI_FILE_PROTOCOL** file, const CHAR16* name, UINT64 mode, UINT64 attributes);
  EFI_STATUS close(uint32_t handle);
  EFI_STATUS read(uint32_t handle, UINTN* size, void* buffer);
  EFI_STATUS get_info(uint32_t handle, const EFI_GUID* type, UINTN* size, void* buffer);

 private:
  struct open_file {
    bool root;
    std::u16string name;
    uint64_t position;
    bool closed;
  };
  EFI_FILE_PROTOCOL* new_handle(bool root, const std::u16string& name);
  open_file* live(uint32_t handle, const char* service);
  fake_file* file_of(const open_file& handle);

  fake_firmware& firmware_;
  void* protocol_ = nullptr;
  std::map<std::u16string, fake_file> files_;
  std::vector<open_file> handles_;
};
