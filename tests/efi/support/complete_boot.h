// A firmware with every device the EFI stub uses, for runs of the whole firmware boot:
// a graphics output with three modes, an RNG, a TPM with an event log, a volume with
// the "dtb=" file board.dtb, a RAM disk on the vendor media path, a PCI bridge and a
// device behind it, Secure Boot variables that let the files be read, and a tree of the
// firmware's own. The load options name the file, the PCI shut-off and a graphics mode
// request. Two roads through the same devices:
//   automatic_mode   the largest graphics mode; a crypto-agile log with final events;
//                    SecureBoot set but turned off by a volatile MokSBStateRT; 48-byte
//                    descriptors; a RAM disk of whole pages.
//   listed_modes     the mode list and a key pressed after one second; a TCG 1.2 log
//                    only; SecureBoot 0; an earlier stage's random seed; 40-byte
//                    descriptors; a RAM disk that ends inside a page; and a stale map key
//                    at the first ExitBootServices, so the exit is retried.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/fake_boot_wrapper.h"
#include "support/fake_firmware.h"
#include "support/file_system_fake.h"
#include "support/gop_fake.h"
#include "support/load_file2_fake.h"
#include "support/rng_fake.h"
#include "support/tcg2_fake.h"

enum class firmware_road { automatic_mode, listed_modes };
const char* name_of(firmware_road road);

// The firmware's configuration for a road (its descriptor size).
fake_firmware_config complete_boot_config(firmware_road road);

class complete_boot_devices {
 public:
  complete_boot_devices(fake_firmware& firmware, firmware_road road);
  complete_boot_devices(const complete_boot_devices&) = delete;
  complete_boot_devices& operator=(const complete_boot_devices&) = delete;

  void* firmware_tree() const { return firmware_tree_; }

 private:
  std::unique_ptr<fake_gop> gop_;
  std::unique_ptr<fake_rng> rng_;
  std::unique_ptr<fake_tcg2> tcg2_;
  std::unique_ptr<fake_file_system> files_;
  std::unique_ptr<fake_initrd_provider> initrd_;
  void* firmware_tree_ = nullptr;
};

struct boot_run {
  bool handed_over;
  EFI_STATUS status;  // when the entry returned
  fake_handover_taken handover;
};

// Calls uefi_image_entry with the firmware's image handle and system table.
boot_run run_firmware_boot(fake_firmware& firmware);
