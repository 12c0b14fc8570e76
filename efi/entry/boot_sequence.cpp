// The firmware boot in its fixed order. Every step's work lives in its own file; this
// one holds the order, the tests on the results, the entry's own messages and the
// clean-up when the boot ends early.
#include "efi/entry/boot_sequence.h"

#include <libfdt.h>
#include <string.h>

#include "boot/handover.h"
#include "efi/cmdline/boot_options.h"
#include "efi/cmdline/load_options.h"
#include "efi/console/console.h"
#include "efi/cpu_mode/boot_cpu_mode.h"
#include "efi/entry/initrd_window.h"
#include "efi/entry/memreserve_table.h"
#include "efi/entry/runtime_policy.h"
#include "efi/fdt/device_tree.h"
#include "efi/files/dtb_files.h"
#include "efi/files/initrd.h"
#include "efi/firmware.h"
#include "efi/firmware_tables/rng_seed.h"
#include "efi/firmware_tables/tpm_event_log.h"
#include "efi/graphics/framebuffer_info.h"
#include "efi/graphics/graphics_output.h"
#include "efi/memory/kernel_region.h"
#include "efi/memory/memory_services.h"
#include "efi/secure_boot/secure_boot.h"
#include "efi/stub_settings.h"
#include "uefi/protocols/loaded_image.h"

namespace {

constexpr CHAR16 dtb_option[] = u"dtb=";
constexpr size32 dtb_option_bytes = sizeof(dtb_option) - sizeof(CHAR16);
constexpr address32 no_limit = 0xFFFFFFFF;

enum class tree_origin { none, dtb_files, configuration_table };

// What the boot holds from the firmware; every address and size starts at 0.
struct boot_state {
  EFI_LOADED_IMAGE_PROTOCOL* loaded_image = nullptr;
  char* command_line = nullptr;
  int32_t command_line_size = 0;
  framebuffer_info_record* framebuffer = nullptr;
  address32 kernel_address = 0;
  address32 reserve_addr = 0;
  size32 reserve_size = 0;
  address32 source_tree = 0;
  size32 source_tree_size = 0;
  tree_origin source_origin = tree_origin::none;
  address32 new_tree = 0;
  address32 initrd_addr = 0;
  size32 initrd_size = 0;
};

// Releases what the boot holds, in this order: RAM disk, "dtb=" buffer, kernel region,
// frame-buffer record, command line. Each item is released only when it is held (a
// step writes its results only on success), so a failing step's row of releases
// follows from how far the boot came. The firmware's own tree and the new tree are
// never released here; installed configuration tables other than the frame-buffer
// record stay for the kernel or the next boot.
void release_boot_state(const boot_state& state) {
  release_pages(state.initrd_size, state.initrd_addr);
  if (state.source_origin == tree_origin::dtb_files) release_pages(state.source_tree_size, state.source_tree);
  release_pages(state.reserve_size, state.reserve_addr);
  remove_framebuffer_info_table(state.framebuffer);
  boot_services()->FreePool(state.command_line);
}

EFI_STATUS end_boot(const boot_state& state, EFI_STATUS status) {
  release_boot_state(state);
  return status;
}

// A graphics output is looked for only when some handle carries the protocol; any
// failure leaves the boot without a frame-buffer record.
framebuffer_info_record* set_up_graphics() {
  UINTN buffer_size = 0;
  if (boot_services()->LocateHandle(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &buffer_size,
                                    nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  framebuffer_info_record* record = create_framebuffer_info_table();
  if (record == nullptr) return nullptr;
  if (configure_graphics_output(record, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, buffer_size) != EFI_SUCCESS) {
    remove_framebuffer_info_table(record);
    return nullptr;
  }
  return record;
}

// "dtb=" files are read only when Secure Boot is known to be off.
EFI_STATUS load_tree_from_files(boot_state& state) {
  if (query_secure_boot_state() != secure_boot_disabled) {
    if (strstr(state.command_line, "dtb=") != nullptr) {
      log_message(LEVEL_ERROR "ERROR: Ignoring DTB from command line.\n");
    }
    return EFI_SUCCESS;
  }

  address32 address = 0;
  size32 size = 0;
  const EFI_STATUS status =
      load_command_line_files(state.loaded_image, dtb_option, dtb_option_bytes, no_limit, no_limit, &address, &size);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to load device tree!\n");
    return status;
  }
  if (address != 0) {
    state.source_tree = address;
    state.source_tree_size = size;
    state.source_origin = tree_origin::dtb_files;
  }
  return EFI_SUCCESS;
}

void choose_tree_source(boot_state& state) {
  if (state.source_tree != 0) {
    log_message(LEVEL_INFO "Using DTB from command line\n");
    return;
  }
  size32 size = 0;
  if (void* tree = find_firmware_device_tree(&size)) {
    state.source_tree = address_of(tree);
    state.source_tree_size = size;
    state.source_origin = tree_origin::configuration_table;
    log_message(LEVEL_INFO "Using DTB from configuration table\n");
    return;
  }
  log_message(LEVEL_INFO "Generating empty DTB\n");
}

void load_initrd(boot_state& state) {
  if (stub_settings.noinitrd) return;
  address32 address = 0;
  size32 size = 0;
  if (load_initrd_from_media_path(&address, &size, initrd_ceiling(state.kernel_address)) != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to load initrd!\n");
    return;
  }
  state.initrd_addr = address;
  state.initrd_size = size;
}

}  // namespace

extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  if (table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) return EFI_INVALID_PARAMETER;

  EFI_STATUS status = record_boot_cpu_mode_and_check_lpae();
  if (status != EFI_SUCCESS) return status;

  boot_state state;
  void* loaded_image = nullptr;
  status = boot_services()->HandleProtocol(image_handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded_image);
  // A protocol installed without an interface leaves nothing to read the options from.
  if (status == EFI_SUCCESS && loaded_image == nullptr) status = EFI_LOAD_ERROR;
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to get loaded image protocol\n");
    return status;
  }
  state.loaded_image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded_image);

  state.command_line = load_options_to_utf8(state.loaded_image, &state.command_line_size);
  if (state.command_line == nullptr) {
    log_message(LEVEL_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
    return EFI_OUT_OF_RESOURCES;
  }

  status = parse_boot_options(state.command_line);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to parse options\n");
    return end_boot(state, status);
  }

  log_message(LEVEL_INFO "Booting Korva Kernel...\n");

  state.framebuffer = set_up_graphics();

  status = reserve_kernel_region(&state.kernel_address, &state.reserve_addr, &state.reserve_size);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Failed to relocate kernel\n");
    return end_boot(state, status);
  }

  install_tpm_event_log();

  status = load_tree_from_files(state);
  if (status != EFI_SUCCESS) return end_boot(state, status);
  choose_tree_source(state);

  load_initrd(state);

  install_rng_seed_table();

  choose_runtime_mapping();

  install_memreserve_table();

  bool exit_called = false;
  status = install_device_tree_and_exit(image_handle, &state.new_tree, state.initrd_addr, state.initrd_size,
                                        state.command_line, pointer_to(state.source_tree), state.source_tree_size,
                                        &exit_called);
  if (status != EFI_SUCCESS) {
    // After a call of ExitBootServices the firmware's services may be gone: no message
    // and no release, only the status.
    if (exit_called) return status;
    log_message(LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
    return end_boot(state, status);
  }

  // Boot services are gone: no firmware service from here on.
  record_boot_cpu_mode_at_exit();
  uefi_handover(state.kernel_address, state.new_tree, fdt_totalsize(pointer_to(state.new_tree)));
}
