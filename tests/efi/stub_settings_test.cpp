#include <gtest/gtest.h>

#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"

namespace {

class stub_settings_test : public efi_stub_test {};

TEST_F(stub_settings_test, load_values) {
  EXPECT_EQ(stub_settings.log_level, 7);
  EXPECT_EQ(stub_settings.nokaslr, 1);
  EXPECT_EQ(stub_settings.noinitrd, 0);
  EXPECT_EQ(stub_settings.nochunk, 0);
  EXPECT_EQ(stub_settings.novamap, 0);
  EXPECT_EQ(stub_settings.disable_early_pci_dma, 0);
}

}  // namespace
