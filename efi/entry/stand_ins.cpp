// Least stand-ins for boot steps whose own code has not joined the image yet. Each
// keeps the boot going and does nothing else; each block goes away when the step's
// real code arrives.
#include "efi/files/dtb_files.h"
#include "efi/files/initrd.h"
#include "efi/firmware_tables/rng_seed.h"
#include "efi/firmware_tables/tpm_event_log.h"
#include "efi/graphics/framebuffer_info.h"
#include "efi/graphics/graphics_output.h"
#include "efi/secure_boot/secure_boot.h"

// ---- query_secure_boot_state -------------------------------------------------------
// Unknown, so that no "dtb=" file is ever read before the state can be determined.
secure_boot_state query_secure_boot_state() { return secure_boot_unknown; }

// ---- load_command_line_files ---------------------------------------------------------
// No file is named.
EFI_STATUS load_command_line_files(const EFI_LOADED_IMAGE_PROTOCOL*, const CHAR16*, size32, address32, address32,
                                   address32* load_addr, size32* load_size) {
  *load_addr = 0;
  *load_size = 0;
  return EFI_SUCCESS;
}

// ---- load_initrd_from_media_path -----------------------------------------------------
// The firmware offers no RAM disk.
EFI_STATUS load_initrd_from_media_path(address32* initrd_addr, size32* initrd_size, address32) {
  *initrd_addr = 0;
  *initrd_size = 0;
  return EFI_SUCCESS;
}

// ---- install_rng_seed_table ----------------------------------------------------------
// No seed is installed.
EFI_STATUS install_rng_seed_table() { return EFI_UNSUPPORTED; }

// ---- install_tpm_event_log -----------------------------------------------------------
// No event log is installed.
void install_tpm_event_log() {}

// ---- create_framebuffer_info_table ---------------------------------------------------
// No frame-buffer record: the graphics step ends here.
framebuffer_info_record* create_framebuffer_info_table() { return nullptr; }

// ---- remove_framebuffer_info_table ---------------------------------------------------
void remove_framebuffer_info_table(framebuffer_info_record*) {}

// ---- configure_graphics_output -------------------------------------------------------
EFI_STATUS configure_graphics_output(framebuffer_info_record*, const EFI_GUID*, UINTN) { return EFI_UNSUPPORTED; }
