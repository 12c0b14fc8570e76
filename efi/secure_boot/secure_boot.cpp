// Three variables decide: "SecureBoot" (absent or 0: disabled), "SetupMode" (1: no
// platform key, so nothing is enforced) and a volatile "MokSBStateRT" of 1, which a
// first-stage loader creates when its user turned validation off.
//
// Every buffer starts at the value that keeps Secure Boot in force, so that a firmware
// answer that leaves a buffer unwritten (a success without data, attributes left out)
// can make the state "enabled" or "unknown", never "disabled".
#include "efi/secure_boot/secure_boot.h"

#include "efi/console/console.h"
#include "efi/firmware.h"

namespace {

constexpr CHAR16 secure_boot_name[] = u"SecureBoot";
constexpr CHAR16 setup_mode_name[] = u"SetupMode";
constexpr CHAR16 mok_state_name[] = u"MokSBStateRT";

// Reads a one-byte variable into *value, which keeps its byte when none arrives.
EFI_STATUS read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, UINT32* attributes, UINT8* value) {
  UINTN size = 1;
  return runtime_services()->GetVariable(name, &vendor, attributes, &size, value);
}

}  // namespace

secure_boot_state query_secure_boot_state() {
  UINT8 secure_boot = 1;
  EFI_STATUS status = read_byte_variable(secure_boot_name, EFI_GLOBAL_VARIABLE, nullptr, &secure_boot);
  if (status == EFI_NOT_FOUND) return secure_boot_disabled;
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
    return secure_boot_unknown;
  }

  // An unreadable "SetupMode" counts as user mode.
  UINT8 setup_mode = 0;
  read_byte_variable(setup_mode_name, EFI_GLOBAL_VARIABLE, nullptr, &setup_mode);

  if (secure_boot == 0) return secure_boot_disabled;
  if (setup_mode == 1) return secure_boot_disabled;

  // Only a volatile variable counts: one made during this boot, before the image ran.
  UINT32 attributes = EFI_VARIABLE_NON_VOLATILE;
  UINT8 mok_state = 0;
  status = read_byte_variable(mok_state_name, MOK_VARIABLE_VENDOR_GUID, &attributes, &mok_state);
  if (status == EFI_SUCCESS && (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && mok_state == 1)
    return secure_boot_disabled;

  log_message(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
  return secure_boot_enabled;
}
