#include "support/efi_stub_test.h"

#include "efi/firmware.h"
#include "efi/stub_settings.h"

namespace {

// Copied before any test runs: stub_settings is constant-initialised.
const stub_settings_record settings_at_load = stub_settings;

}  // namespace

void efi_stub_test::restart_firmware(const fake_firmware_config& config) {
  firmware_.reset();
  firmware_ = std::make_unique<fake_firmware>(config);
  system_table = firmware_->system_table();
  stub_settings = settings_at_load;
  fake_cpu = {};
  fake_boot_wrapper = {};
}
