// Base fixture of the EFI stub's tests: a fresh fake firmware for every test, the stub's
// globals back at their load values (system_table pointing at the fake), and the
// processor and boot-wrapper seams reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_boot_wrapper.h"
#include "support/fake_cpu_registers.h"
#include "support/fake_firmware.h"

class efi_stub_test : public ::testing::Test {
 protected:
  efi_stub_test() { restart_firmware(); }

  // Replaces the firmware by one built from config (the old one is gone first: both
  // would need the same arena) and resets the stub's globals.
  void restart_firmware(const fake_firmware_config& config = {});

  fake_firmware& fw() { return *firmware_; }

 private:
  std::unique_ptr<fake_firmware> firmware_;
};
