#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/cpu_mode/boot_cpu_mode.h"
#include "efi/cpu_mode/boot_cpu_mode_record.h"
#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"

namespace {

constexpr uint32_t svc = 0x600001D3;
constexpr uint32_t hyp = 0x600001DA;
constexpr uint32_t system_mode = 0x600001DF;
constexpr uint32_t sctlr_mmu_on = 0x00C50879;
constexpr uint32_t sctlr_mmu_off = 0x00C50878;
constexpr uint32_t hsctlr_mmu_on = 0x30C50879;
constexpr uint32_t hsctlr_mmu_off = 0x30C50878;

class cpu_mode_test : public efi_stub_test {
 protected:
  boot_cpu_mode_record* installed() {
    return static_cast<boot_cpu_mode_record*>(fw().configuration_table(KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID));
  }
};

TEST_F(cpu_mode_test, records_the_entry_mode_and_its_control_register) {
  struct {
    const char* name;
    uint32_t cpsr;
    uint32_t sctlr;
    uint32_t hsctlr;
    uint32_t recorded;
    std::string shown;
  } cases[] = {
      {"HYP with the MMU on", hyp, sctlr_mmu_off, hsctlr_mmu_on, hsctlr_mmu_on,
       "EFI stub: Entering in HYP mode with MMU enabled\r\n"},
      {"HYP with the MMU off", hyp, sctlr_mmu_on, hsctlr_mmu_off, hsctlr_mmu_off,
       "EFI stub: Entering in HYP mode with MMU disabled\r\n"},
      {"SVC with the MMU off", svc, sctlr_mmu_off, hsctlr_mmu_on, sctlr_mmu_off,
       "EFI stub: Entering in SVC mode with MMU disabled\r\n"},
      {"system mode counts as SVC", system_mode, sctlr_mmu_on, hsctlr_mmu_off, sctlr_mmu_on,
       "EFI stub: Entering in SVC mode with MMU enabled\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart_firmware();
    fake_cpu.cpsr = c.cpsr;
    fake_cpu.sctlr = c.sctlr;
    fake_cpu.hsctlr = c.hsctlr;
    ASSERT_EQ(record_boot_cpu_mode_and_check_lpae(), EFI_SUCCESS);
    EXPECT_EQ(fw().console.text(), c.shown);
    boot_cpu_mode_record* record = installed();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->entry_cpsr, c.cpsr);
    EXPECT_EQ(record->entry_control, c.recorded);
    EXPECT_EQ(record->exit_cpsr, 0u);
    EXPECT_EQ(record->exit_control, 0u);
    EXPECT_FALSE(fake_cpu.hsctlr_read_outside_hyp);
    const fake_allocation* block = fw().memory.pool_block(record);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, EfiLoaderData);
    EXPECT_EQ(block->pool_size, 16u);
  }
}

TEST_F(cpu_mode_test, lpae_check_takes_the_vmsa_field_as_signed) {
  struct {
    uint32_t vmsa;
    bool accepted;
  } cases[] = {{0, false}, {3, false}, {4, false}, {5, true}, {6, true}, {7, true}, {8, false}, {15, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vmsa);
    restart_firmware();
    fake_cpu.id_mmfr0 = 0x10201100 | c.vmsa;
    EFI_STATUS status = record_boot_cpu_mode_and_check_lpae();
    if (c.accepted) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_NE(installed(), nullptr);
      continue;
    }
    EXPECT_EQ(status, EFI_UNSUPPORTED);
    EXPECT_EQ(installed(), nullptr);
    EXPECT_EQ(system_table->NumberOfTableEntries, 0u);
    EXPECT_TRUE(fw().memory.stub_holds_nothing());
    EXPECT_EQ(fw().console.text(),
              "EFI stub: Entering in SVC mode with MMU enabled\r\n"
              "EFI stub: ERROR: This LPAE kernel is not supported by your CPU\r\n");
    EXPECT_EQ(fw().calls(), (std::vector<std::string>{"ConOut.OutputString", "ConOut.OutputString",
                                                      "AllocatePool", "InstallConfigurationTable",
                                                      "ConOut.OutputString", "ConOut.OutputString",
                                                      "InstallConfigurationTable", "FreePool"}));
  }
}

TEST_F(cpu_mode_test, firmware_failures_leave_nothing_behind) {
  struct {
    const char* service;
    std::string error;
  } cases[] = {
      {"AllocatePool", "EFI stub: ERROR: allocate_pool() failed\r\n"},
      {"InstallConfigurationTable", "EFI stub: ERROR: install_configuration_table() failed\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    restart_firmware();
    fw().fail_call(c.service, 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(record_boot_cpu_mode_and_check_lpae(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(fw().console.text(), "EFI stub: Entering in SVC mode with MMU enabled\r\n" + c.error);
    EXPECT_EQ(installed(), nullptr);
    EXPECT_TRUE(fw().memory.stub_holds_nothing());
  }
}

TEST_F(cpu_mode_test, quiet_hides_the_message_but_not_the_record) {
  stub_settings.log_level = 4;
  ASSERT_EQ(record_boot_cpu_mode_and_check_lpae(), EFI_SUCCESS);
  EXPECT_EQ(fw().console.text(), "");
  ASSERT_NE(installed(), nullptr);
  EXPECT_EQ(installed()->entry_cpsr, fake_cpu.cpsr);
}

TEST_F(cpu_mode_test, exit_values_follow_the_mode_at_the_exit) {
  struct {
    uint32_t entry_cpsr;
    uint32_t exit_cpsr;
    uint32_t exit_control;
  } cases[] = {
      {svc, hyp, hsctlr_mmu_off},
      {hyp, svc, sctlr_mmu_off},
  };
  for (const auto& c : cases) {
    restart_firmware();
    fake_cpu.cpsr = c.entry_cpsr;
    fake_cpu.sctlr = sctlr_mmu_on;
    fake_cpu.hsctlr = hsctlr_mmu_on;
    ASSERT_EQ(record_boot_cpu_mode_and_check_lpae(), EFI_SUCCESS);
    ASSERT_EQ(boot_services()->ExitBootServices(fw().image_handle(), fw().memory.map_key()), EFI_SUCCESS);
    fw().clear_calls();
    fake_cpu.cpsr = c.exit_cpsr;
    fake_cpu.sctlr = sctlr_mmu_off;
    fake_cpu.hsctlr = hsctlr_mmu_off;
    record_boot_cpu_mode_at_exit();
    boot_cpu_mode_record* record = installed();
    EXPECT_EQ(record->entry_cpsr, c.entry_cpsr);
    EXPECT_EQ(record->exit_cpsr, c.exit_cpsr);
    EXPECT_EQ(record->exit_control, c.exit_control);
    EXPECT_TRUE(fw().calls().empty());
    EXPECT_FALSE(fake_cpu.hsctlr_read_outside_hyp);
  }
}

}  // namespace
