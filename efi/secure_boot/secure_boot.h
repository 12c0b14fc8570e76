// Whether UEFI Secure Boot is in force.
#pragma once

enum secure_boot_state : int {
  secure_boot_unknown = 1,
  secure_boot_disabled = 2,
  secure_boot_enabled = 3,
};

secure_boot_state query_secure_boot_state();
