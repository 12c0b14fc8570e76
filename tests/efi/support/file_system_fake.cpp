#include "support/file_system_fake.h"

#include <algorithm>
#include <cstring>

namespace {

struct fake_volume_protocol {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;  // first: This is the record itself
  fake_file_system* owner;
};

struct fake_file_protocol {
  EFI_FILE_PROTOCOL protocol;  // first: This is the record itself
  fake_file_system* owner;
  uint32_t handle;
};

fake_file_protocol* record_of(EFI_FILE_PROTOCOL* self) { return reinterpret_cast<fake_file_protocol*>(self); }

EFI_STATUS EFIAPI open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  if (auto answer = fake_firmware::current().enter("FileSystem.OpenVolume", fake_phase::boot)) return *answer;
  return reinterpret_cast<fake_volume_protocol*>(self)->owner->open_volume(root);
}

EFI_STATUS EFIAPI file_open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** file, const CHAR16* name, UINT64 mode,
                            UINT64 attributes) {
  if (auto answer = fake_firmware::current().enter("File.Open", fake_phase::boot)) return *answer;
  return record_of(self)->owner->open(record_of(self)->handle, file, name, mode, attributes);
}

EFI_STATUS EFIAPI file_close(EFI_FILE_PROTOCOL* self) {
  if (auto answer = fake_firmware::current().enter("File.Close", fake_phase::boot)) return *answer;
  return record_of(self)->owner->close(record_of(self)->handle);
}

EFI_STATUS EFIAPI file_read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  if (auto answer = fake_firmware::current().enter("File.Read", fake_phase::boot)) return *answer;
  return record_of(self)->owner->read(record_of(self)->handle, size, buffer);
}

EFI_STATUS EFIAPI file_get_info(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, void* buffer) {
  if (auto answer = fake_firmware::current().enter("File.GetInfo", fake_phase::boot)) return *answer;
  return record_of(self)->owner->get_info(record_of(self)->handle, type, size, buffer);
}

void EFIAPI unmodelled_file_service() { fake_firmware::current().report_error("an unmodelled file service was called"); }

}  // namespace

fake_file fake_file_of(const std::string& contents) {
  fake_file file;
  file.contents.assign(contents.begin(), contents.end());
  return file;
}

fake_file_system::fake_file_system(fake_firmware& firmware, EFI_HANDLE handle) : firmware_(firmware) {
  fake_volume_protocol* volume = firmware.make<fake_volume_protocol>();
  volume->protocol.Revision = 0x00010000;
  volume->protocol.OpenVolume = ::open_volume;
  volume->owner = this;
  protocol_ = volume;
  firmware.handles.install(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volume->protocol);
}

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fake_file_system::protocol() const {
  return &static_cast<fake_volume_protocol*>(protocol_)->protocol;
}

void fake_file_system::add_file(const std::u16string& name, fake_file file) { files_[name] = std::move(file); }

size_t fake_file_system::open_handles() const {
  return size_t(std::count_if(handles_.begin(), handles_.end(), [](const open_file& f) { return !f.closed; }));
}

EFI_FILE_PROTOCOL* fake_file_system::new_handle(bool root, const std::u16string& name) {
  fake_file_protocol* record = firmware_.make<fake_file_protocol>();
  record->protocol.Revision = 0x00010000;
  record->protocol.Open = file_open;
  record->protocol.Close = file_close;
  record->protocol.Read = file_read;
  record->protocol.GetInfo = file_get_info;
  record->protocol.Delete = record->protocol.Write = record->protocol.GetPosition = record->protocol.SetPosition =
      record->protocol.SetInfo = record->protocol.Flush = unmodelled_file_service;
  record->owner = this;
  record->handle = uint32_t(handles_.size());
  handles_.push_back({root, name, 0, false});
  return &record->protocol;
}

fake_file_system::open_file* fake_file_system::live(uint32_t handle, const char* service) {
  open_file& f = handles_.at(handle);
  if (f.closed) {
    firmware_.report_error(std::string(service) + " on a closed file handle");
    return nullptr;
  }
  return &f;
}

fake_file* fake_file_system::file_of(const open_file& handle) {
  if (handle.root) return nullptr;
  auto it = files_.find(handle.name);
  if (it != files_.end()) return &it->second;
  std::string text = utf8_of(handle.name) + "|";
  return &(files_[handle.name] = fake_file_of(text));
}

EFI_STATUS fake_file_system::open_volume(EFI_FILE_PROTOCOL** root) {
  if (root == nullptr) return EFI_INVALID_PARAMETER;
  ++volumes_opened;
  *root = new_handle(true, u"");
  return EFI_SUCCESS;
}

EFI_STATUS fake_file_system::open(uint32_t handle, EFI_FILE_PROTOCOL** file, const CHAR16* name, UINT64 mode,
                                  UINT64 attributes) {
  open_file* directory = live(handle, "Open");
  if (directory == nullptr) return EFI_INVALID_PARAMETER;
  if (file == nullptr || name == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string path = name;
  opened.push_back(path);
  if (mode != EFI_FILE_MODE_READ || attributes != 0) firmware_.report_error("Open with more than read access");
  if (!directory->root) {
    firmware_.report_error("Open of a name on a file handle that is not the volume");
    return EFI_INVALID_PARAMETER;
  }
  // As a FAT driver does, the empty name opens the directory itself again.
  if (path.empty()) {
    *file = new_handle(true, u"");
    return EFI_SUCCESS;
  }
  if (files_.count(path) == 0 && !any_name_opens) return EFI_NOT_FOUND;
  *file = new_handle(false, path);
  return EFI_SUCCESS;
}

EFI_STATUS fake_file_system::close(uint32_t handle) {
  open_file* f = live(handle, "Close");
  if (f == nullptr) return EFI_SUCCESS;
  f->closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS fake_file_system::read(uint32_t handle, UINTN* size, void* buffer) {
  open_file* f = live(handle, "Read");
  if (f == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  fake_file* file = file_of(*f);
  if (file == nullptr || file->directory) {
    firmware_.report_error("Read of a directory: " + utf8_of(f->name));
    return EFI_UNSUPPORTED;
  }
  reads.push_back({f->name, *size, f->position});
  uint64_t left = file->contents.size() > f->position ? file->contents.size() - f->position : 0;
  uint64_t delivered = std::min<uint64_t>(*size, left);
  uint64_t reported = delivered;
  if (!file->reads.empty()) {
    fake_read_step step = file->reads.front();
    file->reads.pop_front();
    switch (step.kind) {
      case fake_read_kind::at_most:
        delivered = reported = std::min(delivered, step.bytes);
        break;
      case fake_read_kind::nothing:
        delivered = reported = 0;
        break;
      case fake_read_kind::over_report:
        reported = delivered + step.bytes;
        break;
      case fake_read_kind::fail:
        return step.status;
    }
  }
  if (delivered != 0) {
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    memcpy(buffer, file->contents.data() + f->position, delivered);
  }
  f->position += delivered;
  *size = UINTN(reported);
  return EFI_SUCCESS;
}

EFI_STATUS fake_file_system::get_info(uint32_t handle, const EFI_GUID* type, UINTN* size, void* buffer) {
  open_file* f = live(handle, "GetInfo");
  if (f == nullptr || type == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  if (!same_guid(*type, EFI_FILE_INFO_ID)) return EFI_UNSUPPORTED;
  UINTN needed = offsetof(EFI_FILE_INFO, FileName) + (f->name.size() + 1) * sizeof(CHAR16);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  fake_file* file = file_of(*f);
  EFI_FILE_INFO info = {};
  info.Size = needed;
  bool directory = file == nullptr || file->directory;
  if (file != nullptr) info.FileSize = file->reported_size.value_or(file->contents.size());
  info.PhysicalSize = (info.FileSize + 511) & ~uint64_t(511);
  info.Attribute = directory ? EFI_FILE_DIRECTORY : 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memcpy(out, &info, offsetof(EFI_FILE_INFO, FileName));
  memcpy(out + offsetof(EFI_FILE_INFO, FileName), f->name.c_str(), (f->name.size() + 1) * sizeof(CHAR16));
  *size = needed;
  return EFI_SUCCESS;
}
