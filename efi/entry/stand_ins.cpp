// Least stand-ins for boot steps whose own code has not joined the image yet. Each
// keeps the boot going and does nothing else; each block goes away when the step's
// real code arrives.
#include "efi/files/dtb_files.h"
#include "efi/files/initrd.h"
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
