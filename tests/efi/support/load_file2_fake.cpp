/*
 * Serves an initial RAM disk to LoadFile callers. The static entry point runs enter first and then
 * forwards to the provider through the owner pointer stored behind the protocol, so an injected
 * failure reaches neither calls nor script. The member load_file logs the request and answers from
 * the script while it has entries, otherwise from contents.
 */
#include "support/load_file2_fake.h"

#include <algorithm>
#include <cstring>

namespace {

struct fake_load_file2_protocol {
  EFI_LOAD_FILE2_PROTOCOL protocol;  // first: This is the record itself
  fake_initrd_provider* owner;
};

EFI_STATUS EFIAPI load_file(EFI_LOAD_FILE2_PROTOCOL* self, EFI_DEVICE_PATH_PROTOCOL* file_path, BOOLEAN boot_policy,
                            UINTN* size, void* buffer) {
  if (auto answer = fake_firmware::current().enter("LoadFile2.LoadFile", fake_phase::boot)) return *answer;
  return reinterpret_cast<fake_load_file2_protocol*>(self)->owner->load_file(file_path, boot_policy, size, buffer);
}

}  // namespace

fake_initrd_provider::fake_initrd_provider(fake_firmware& firmware, std::vector<uint8_t> contents)
    : fake_initrd_provider(firmware, std::move(contents), {vendor_media_node(KORVA_EFI_INITRD_MEDIA_GUID)}) {}

// The record in firmware memory keeps a plain pointer to this provider, so the provider must stay
// alive and in place for as long as LoadFile can be called.
fake_initrd_provider::fake_initrd_provider(fake_firmware& firmware, std::vector<uint8_t> contents,
                                           const std::vector<std::vector<uint8_t>>& path_nodes)
    : contents(std::move(contents)), firmware_(firmware) {
  fake_load_file2_protocol* record = firmware.make<fake_load_file2_protocol>();
  // The leading :: selects the static entry point; inside the class the bare name would find the
  // member function.
  record->protocol.LoadFile = ::load_file;
  record->owner = this;
  protocol_ = record;
  handle_ = firmware.handles.create_handle();
  firmware.handles.install(handle_, EFI_DEVICE_PATH_PROTOCOL_GUID, firmware.handles.make_device_path(path_nodes));
  firmware.handles.install(handle_, EFI_LOAD_FILE2_PROTOCOL_GUID, &record->protocol);
}

EFI_LOAD_FILE2_PROTOCOL* fake_initrd_provider::protocol() const {
  return &static_cast<fake_load_file2_protocol*>(protocol_)->protocol;
}

EFI_STATUS fake_initrd_provider::load_file(EFI_DEVICE_PATH_PROTOCOL* file_path, BOOLEAN boot_policy, UINTN* size,
                                           void* buffer) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  calls.push_back({file_path, boot_policy, *size, buffer});
  // One entry is used up per call, ahead of the boot policy and buffer checks, so a script can
  // give answers that the model below would not.
  if (!script.empty()) {
    fake_load_file_answer answer = script.front();
    script.pop_front();
    // The copy is bounded by the caller's size, so it must come before that size is overwritten: a
    // 4-byte buffer and 10 bytes of contents copy 4.
    if (answer.fill && buffer != nullptr) memcpy(buffer, contents.data(), std::min<size_t>(*size, contents.size()));
    *size = answer.size;
    return answer.status;
  }
  if (boot_policy) return EFI_UNSUPPORTED;
  // A null buffer ends here even when contents is empty, with a reported size of 0.
  if (buffer == nullptr || *size < contents.size()) {
    *size = contents.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!contents.empty()) memcpy(buffer, contents.data(), contents.size());
  *size = contents.size();
  return EFI_SUCCESS;
}
