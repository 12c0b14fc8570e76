/*
 * Builds the firmware tables in the arena and decides, call by call, whether a service may run.
 * The constructor publishes the object through live_firmware and then fills the tables, so C entry
 * points can reach it with current(). A service passes through enter(), which logs it, checks it
 * against the exit state and applies injected failures; exit_boot_services() moves that state on
 * when it succeeds or fails. Misuse gathers in errors_ until take_errors() empties it or the
 * destructor turns it into a test failure.
 */
#include "support/fake_firmware.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

fake_firmware* live_firmware = nullptr;

// Fixed when the tables are built: the array is allocated once at this size and does not move or
// grow.
constexpr size_t configuration_table_capacity = 64;
constexpr uint64_t boot_services_signature = 0x56524553544F4F42ull;     // "BOOTSERV"
constexpr uint64_t runtime_services_signature = 0x56524553544E5552ull;  // "RUNTSERV"
// The major number sits in the upper 16 bits and the minor in the lower, so this reads as UEFI
// 2.70.
constexpr UINT32 uefi_revision = (2u << 16) | 70;

}  // namespace

// Aborts because without a live object there is no error list to record the misuse in.
fake_firmware& fake_firmware::current() {
  if (!live_firmware) {
    fprintf(stderr, "a firmware service was called with no fake_firmware alive\n");
    abort();
  }
  return *live_firmware;
}

bool fake_firmware::exists() { return live_firmware != nullptr; }

fake_firmware::fake_firmware(const fake_firmware_config& config)
    : memory(*this, config.arena_base, config.arena_size, config.regions, config.descriptor_size,
             config.descriptor_version),
      console(*this),
      clock(*this),
      handles(*this),
      runtime(*this) {
  // The members are already constructed here. A second firmware over the same arena therefore
  // aborts earlier, when fake_memory maps it; this check catches one with a different arena.
  if (live_firmware) {
    fprintf(stderr, "only one fake_firmware may exist at a time\n");
    abort();
  }
  live_firmware = this;
  build_tables(config);
}

// The body runs before the members are destroyed, so live_firmware is cleared while the arena is
// still mapped. ADD_FAILURE does not throw or return by default, so the clearing is still reached
// after a failure.
fake_firmware::~fake_firmware() {
  if (!errors_.empty()) {
    std::string all;
    for (const std::string& e : errors_) all += "  " + e + "\n";
    ADD_FAILURE() << "fake firmware detected misuse:\n" << all;
  }
  live_firmware = nullptr;
}

void fake_firmware::build_tables(const fake_firmware_config& config) {
  // The system table comes first because the later steps store their results in it.
  system_table_ = make<EFI_SYSTEM_TABLE>();
  system_table_->Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  system_table_->Hdr.Revision = uefi_revision;
  system_table_->Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  // 19 characters and the NUL make 20 UTF-16 units, hence 40 bytes.
  system_table_->FirmwareVendor = static_cast<CHAR16*>(copy_to_firmware(u"Korva test firmware", 40));
  system_table_->FirmwareRevision = 1;

  boot_services_ = make<EFI_BOOT_SERVICES>();
  boot_services_->Hdr.Signature = boot_services_signature;
  boot_services_->Hdr.Revision = uefi_revision;
  boot_services_->Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  fill_boot_services(boot_services_);
  system_table_->BootServices = boot_services_;

  EFI_MEMORY_TYPE runtime_data = config.runtime_regions ? EfiRuntimeServicesData : EfiBootServicesData;
  // The returned page is not kept: it exists only to put a runtime code descriptor in the memory
  // map.
  if (config.runtime_regions) memory.firmware_allocate(fake_page_size, EfiRuntimeServicesCode);
  runtime_services_ = make<EFI_RUNTIME_SERVICES>(runtime_data);
  runtime_services_->Hdr.Signature = runtime_services_signature;
  runtime_services_->Hdr.Revision = uefi_revision;
  runtime_services_->Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  fill_runtime_services(runtime_services_);
  system_table_->RuntimeServices = runtime_services_;

  configuration_capacity_ = configuration_table_capacity;
  system_table_->ConfigurationTable = static_cast<EFI_CONFIGURATION_TABLE*>(
      memory.firmware_allocate(configuration_capacity_ * sizeof(EFI_CONFIGURATION_TABLE), runtime_data));
  system_table_->NumberOfTableEntries = 0;

  system_table_->ConsoleInHandle = handles.create_handle();
  system_table_->ConIn = console.in();
  // Joined here because the event comes from the clock while the input protocol comes from the
  // console.
  system_table_->ConIn->WaitForKey = clock.wait_for_key_event();
  system_table_->ConsoleOutHandle = handles.create_handle();
  system_table_->ConOut = console.out();
  system_table_->StandardErrorHandle = system_table_->ConsoleOutHandle;
  system_table_->StdErr = console.out();

  device_handle_ = handles.create_handle();
  image_handle_ = handles.create_handle();
  loaded_image_ = make<EFI_LOADED_IMAGE_PROTOCOL>();
  loaded_image_->Revision = 0x1000;
  loaded_image_->SystemTable = system_table_;
  loaded_image_->DeviceHandle = device_handle_;
  loaded_image_->ImageBase = memory.firmware_allocate(config.image_size, EfiLoaderCode);
  loaded_image_->ImageSize = config.image_size;
  loaded_image_->ImageCodeType = EfiLoaderCode;
  loaded_image_->ImageDataType = EfiLoaderData;
  // The handle must come from create_handle(), since install() reports an error for one it does
  // not know.
  handles.install(image_handle_, EFI_LOADED_IMAGE_PROTOCOL_GUID, loaded_image_);
}

// A size of 0 still yields a block of its own, because an allocation takes at least one page; data
// may then be null, as nothing is read from it.
void* fake_firmware::copy_to_firmware(const void* data, size_t size, EFI_MEMORY_TYPE type) {
  void* copy = memory.firmware_allocate(size, type);
  if (size) memcpy(copy, data, size);
  return copy;
}

void fake_firmware::set_load_options(const std::u16string& text) {
  // The NUL is included: u"ab" is passed on as (2 + 1) * 2 = 6 bytes.
  set_load_options_bytes(text.c_str(), uint32_t((text.size() + 1) * sizeof(char16_t)));
}

void fake_firmware::set_load_options_bytes(const void* data, uint32_t size) {
  // The old copy goes back before the new one is made, so data must not point into the current
  // load options.
  if (load_options_) memory.firmware_free(load_options_);
  load_options_ = data ? copy_to_firmware(data, size) : nullptr;
  loaded_image_->LoadOptions = load_options_;
  loaded_image_->LoadOptionsSize = size;
}

// Null means that no entry has the GUID, since install_configuration_table() removes an entry
// rather than storing a null table.
void* fake_firmware::configuration_table(const EFI_GUID& guid) const {
  for (UINTN i = 0; i < system_table_->NumberOfTableEntries; ++i)
    if (same_guid(system_table_->ConfigurationTable[i].VendorGuid, guid))
      return system_table_->ConfigurationTable[i].VendorTable;
  return nullptr;
}

void fake_firmware::add_configuration_table(const EFI_GUID& guid, void* table) {
  // Removing a GUID that is not there and adding to a full array both end up here as recorded
  // errors.
  if (install_configuration_table(&guid, table) != EFI_SUCCESS) report_error("add_configuration_table failed");
}

// Replaces the entry of the same GUID, removes it for a null table (EFI_NOT_FOUND when
// there is none), appends otherwise.
EFI_STATUS fake_firmware::install_configuration_table(const EFI_GUID* guid, void* table) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  EFI_CONFIGURATION_TABLE* entries = system_table_->ConfigurationTable;
  // A reference, so that appending and removing update the count the stub reads in the system
  // table.
  UINTN& count = system_table_->NumberOfTableEntries;
  for (UINTN i = 0; i < count; ++i) {
    if (!same_guid(entries[i].VendorGuid, *guid)) continue;
    if (table) {
      entries[i].VendorTable = table;
    } else {
      // Closes the gap and keeps the order. With 5 entries and i = 1, the 3 entries behind it move
      // down; for the last entry nothing moves. The ranges overlap, which memcpy would not allow.
      memmove(&entries[i], &entries[i + 1], (count - i - 1) * sizeof *entries);
      --count;
    }
    return EFI_SUCCESS;
  }
  if (!table) return EFI_NOT_FOUND;
  // Checked only when appending, so a full table still accepts replacements and removals.
  if (count == configuration_capacity_) return EFI_OUT_OF_RESOURCES;
  entries[count].VendorGuid = *guid;
  entries[count].VendorTable = table;
  ++count;
  return EFI_SUCCESS;
}

// Returns the status the entry point must answer with, or nullopt to let the hook or the model
// run. Calls refused for their phase are in the log, and so in call_count(), but do not advance
// counts_.
std::optional<EFI_STATUS> fake_firmware::enter(const char* service, fake_phase phase) {
  std::string name = service;
  calls_.push_back(name);
  if (phase == fake_phase::boot && exited_) {
    report_error(name + " called after ExitBootServices succeeded");
    return EFI_UNSUPPORTED;
  }
  if (phase == fake_phase::boot && exit_failed_ && name != "GetMemoryMap" && name != "ExitBootServices") {
    report_error(name + " called after ExitBootServices failed (only GetMemoryMap and ExitBootServices may be)");
    return EFI_UNSUPPORTED;
  }
  if (phase == fake_phase::after_exit && !exited_) {
    report_error(name + " called before ExitBootServices succeeded");
    return EFI_UNSUPPORTED;
  }
  unsigned count = ++counts_[name];
  for (const injected_failure& f : failures_)
    if (f.service == name && f.nth == count) return f.status;
  return std::nullopt;
}

void fake_firmware::fail_call(const std::string& service, unsigned nth, EFI_STATUS status) {
  // Stored as an absolute number: after 2 counted calls, nth = 1 becomes 3 and hits the next one.
  // clear_calls() leaves counts_ alone, so it does not shift pending failures.
  failures_.push_back({service, counts_[service] + nth, status});
}

size_t fake_firmware::call_count(const std::string& service) const {
  size_t n = 0;
  for (const std::string& c : calls_) n += c == service;
  return n;
}

void fake_firmware::script_exit(std::initializer_list<EFI_STATUS> statuses) {
  for (EFI_STATUS s : statuses) exit_script.push_back({s});
}

EFI_STATUS fake_firmware::exit_boot_services(EFI_HANDLE image, UINTN map_key) {
  ++exit_calls_;
  if (image != image_handle_) report_error("ExitBootServices with a handle that is not the image's");
  bool key_current = map_key == memory.map_key();
  fake_exit_answer answer{key_current ? EFI_SUCCESS : EFI_INVALID_PARAMETER};
  bool scripted = !exit_script.empty();
  if (scripted) {
    answer = exit_script.front();
    exit_script.pop_front();
  }
  // A scripted success cannot override a stale key. The whole answer is replaced, which also
  // resets grow_map to 0.
  if (answer.status == EFI_SUCCESS && !key_current) answer = {EFI_INVALID_PARAMETER};
  // Only scripted refusals disturb the map. After an unscripted one the key stays as it was, so
  // fetching the map again is enough for the next attempt to succeed.
  if (scripted && answer.status == EFI_INVALID_PARAMETER) {
    memory.touch_map();
    for (unsigned i = 0; i < answer.grow_map; ++i) memory.grow_map();
  }
  if (answer.status == EFI_SUCCESS)
    exited_ = true;
  else
    exit_failed_ = true;
  return answer.status;
}

void fake_firmware::report_error(std::string message) { errors_.push_back(std::move(message)); }

std::vector<std::string> fake_firmware::take_errors() {
  std::vector<std::string> taken;
  taken.swap(errors_);
  return taken;
}
