// An in-process UEFI firmware for the EFI stub's host tests.
//
// One fake_firmware exists at a time (its RAM is an arena mapped at a fixed address
// below 4 GiB, so the stub's 32-bit addresses are real pointers). It builds the system
// table, boot services, runtime services, ConOut/ConIn and an image handle with its
// loaded-image protocol, all in that arena, and models:
//   memory      pages, pool, memory map and key, accounting  (fake_memory.h)
//   console     ConOut capture, ConIn keys                   (fake_console.h)
//   clock       events, timers, Stall, virtual time          (fake_clock.h)
//   handles     handle database, protocol lookups            (fake_handles.h)
//   runtime     variables, SetVirtualAddressMap record       (fake_runtime.h)
//
// Every service entry point first calls enter(name, phase): the call is logged, calls
// that are not allowed any more (any boot service after a successful ExitBootServices;
// anything but GetMemoryMap and ExitBootServices after a failed one) are recorded as
// errors, and failures injected with fail_call answer instead of the model. Then a hook
// of that service, when set, replaces the model entirely. Protocol fakes added later
// follow the same pattern (see fake_console.cpp).
//
// Misuse that a real firmware might not notice (double frees, frees of foreign memory,
// calls after the exit, waits that never end) is collected as errors; the destructor
// fails the test for any error it did not take with take_errors().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_handles.h"
#include "support/fake_memory.h"
#include "support/fake_runtime.h"
#include "uefi/boot_services.h"
#include "uefi/guids.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/runtime_services.h"
#include "uefi/system_table.h"

struct fake_firmware_config {
  uint32_t arena_base = 0x40000000;
  uint32_t arena_size = 256u << 20;
  // Regions of the memory map. Empty: the whole arena as conventional memory. Regions of
  // conventional memory below 4 GiB must lie in the arena; any other region (reserved,
  // MMIO, memory above 4 GiB) is only described, not backed.
  std::vector<fake_memory_region> regions;
  uint32_t descriptor_size = 48;  // 48 as EDK2 reports it, 40 as U-Boot does
  uint32_t descriptor_version = 1;
  uint32_t image_size = 0x10000;  // the loaded image's pages (EfiLoaderCode)
  // Allocate the runtime services table in EfiRuntimeServicesData and a page of
  // EfiRuntimeServicesCode, as firmware does, so that the map has runtime regions.
  bool runtime_regions = true;
};

// When a service may be called.
enum class fake_phase {
  boot,        // boot services and boot-time protocols: only before the exit
  runtime,     // any time
  after_exit,  // SetVirtualAddressMap: only after a successful exit
};

// One scripted answer of ExitBootServices. EFI_SUCCESS still needs the current map key.
// EFI_INVALID_PARAMETER changes the map key (as the firmware does when the map changed)
// and, with grow_map, adds descriptors to the map.
struct fake_exit_answer {
  EFI_STATUS status;
  unsigned grow_map = 0;
};

#define KORVA_FAKE_HOOK(table, name) std::function<std::remove_pointer_t<decltype(table::name)>> name

// Replacements of whole services; an empty function leaves the model in charge.
struct fake_service_hooks {
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, AllocatePages);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, FreePages);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, GetMemoryMap);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, AllocatePool);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, FreePool);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, CreateEvent);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, SetTimer);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, WaitForEvent);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, CloseEvent);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, HandleProtocol);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, LocateHandle);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, LocateDevicePath);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, InstallConfigurationTable);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, ExitBootServices);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, Stall);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, DisconnectController);
  KORVA_FAKE_HOOK(EFI_BOOT_SERVICES, LocateProtocol);
  KORVA_FAKE_HOOK(EFI_RUNTIME_SERVICES, SetVirtualAddressMap);
  KORVA_FAKE_HOOK(EFI_RUNTIME_SERVICES, GetVariable);
  KORVA_FAKE_HOOK(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString);
  KORVA_FAKE_HOOK(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, ReadKeyStroke);
};

#undef KORVA_FAKE_HOOK

class fake_firmware {
 public:
  explicit fake_firmware(const fake_firmware_config& config = {});
  ~fake_firmware();
  fake_firmware(const fake_firmware&) = delete;
  fake_firmware& operator=(const fake_firmware&) = delete;

  // The live firmware (the tables' C entry points find it here).
  static fake_firmware& current();
  static bool exists();

  fake_memory memory;  // first: everything else lives in its arena
  fake_console console;
  fake_clock clock;
  fake_handles handles;
  fake_runtime runtime;
  fake_service_hooks hooks;

  EFI_SYSTEM_TABLE* system_table() const { return system_table_; }
  EFI_BOOT_SERVICES* boot_services() const { return boot_services_; }
  EFI_RUNTIME_SERVICES* runtime_services() const { return runtime_services_; }
  EFI_HANDLE image_handle() const { return image_handle_; }
  EFI_HANDLE device_handle() const { return device_handle_; }  // the loaded image's DeviceHandle
  EFI_LOADED_IMAGE_PROTOCOL* loaded_image() const { return loaded_image_; }

  // Load options of the loaded image: UTF-16 text with its NUL (LoadOptionsSize counts
  // it, as EDK2 does), or raw bytes of any size (null/0 for none).
  void set_load_options(const std::u16string& text);
  void set_load_options_bytes(const void* data, uint32_t size);

  // Configuration table, kept in the system table.
  void* configuration_table(const EFI_GUID& guid) const;
  size_t configuration_table_count() const { return system_table_->NumberOfTableEntries; }
  // Installs a table as the firmware's own (no call is logged).
  void add_configuration_table(const EFI_GUID& guid, void* table);
  EFI_STATUS install_configuration_table(const EFI_GUID* guid, void* table);  // the model

  // Firmware-owned memory: a zeroed T (protocol records and other plain structs) or a
  // copy of bytes the stub will read.
  template <typename T>
  T* make(EFI_MEMORY_TYPE type = EfiBootServicesData) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (memory.firmware_allocate(sizeof(T), type)) T{};
  }
  void* copy_to_firmware(const void* data, size_t size, EFI_MEMORY_TYPE type = EfiBootServicesData);

  // Call log and failure injection. Names are the UEFI member names ("AllocatePool",
  // "GetVariable") and "ConOut.OutputString", "ConIn.ReadKeyStroke" for the consoles.
  std::optional<EFI_STATUS> enter(const char* service, fake_phase phase);
  // The nth call (1-based, counted from now on) of service answers status.
  void fail_call(const std::string& service, unsigned nth, EFI_STATUS status);
  const std::vector<std::string>& calls() const { return calls_; }
  size_t call_count(const std::string& service) const;
  void clear_calls() { calls_.clear(); }

  // ExitBootServices: answers of the script in order, then the plain model (success
  // exactly when the map key is current).
  std::deque<fake_exit_answer> exit_script;
  void script_exit(std::initializer_list<EFI_STATUS> statuses);
  EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN map_key);  // the model
  bool boot_services_ended() const { return exited_; }
  bool exit_failed() const { return exit_failed_ && !exited_; }
  unsigned exit_calls() const { return exit_calls_; }

  void report_error(std::string message);
  const std::vector<std::string>& errors() const { return errors_; }
  std::vector<std::string> take_errors();

 private:
  void build_tables(const fake_firmware_config& config);

  EFI_SYSTEM_TABLE* system_table_ = nullptr;
  EFI_BOOT_SERVICES* boot_services_ = nullptr;
  EFI_RUNTIME_SERVICES* runtime_services_ = nullptr;
  EFI_HANDLE image_handle_ = nullptr;
  EFI_HANDLE device_handle_ = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL* loaded_image_ = nullptr;
  void* load_options_ = nullptr;
  size_t configuration_capacity_ = 0;

  struct injected_failure {
    std::string service;
    unsigned nth;
    EFI_STATUS status;
  };
  std::vector<injected_failure> failures_;
  std::map<std::string, unsigned> counts_;
  std::vector<std::string> calls_;
  bool exited_ = false;
  bool exit_failed_ = false;
  unsigned exit_calls_ = 0;
  std::vector<std::string> errors_;
};

// Fills the boot and runtime services tables with the fake's entry points (fake_services.cpp).
void fill_boot_services(EFI_BOOT_SERVICES* table);
void fill_runtime_services(EFI_RUNTIME_SERVICES* table);
