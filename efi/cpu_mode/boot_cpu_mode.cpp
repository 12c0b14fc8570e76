#include "efi/cpu_mode/boot_cpu_mode.h"

#include "efi/console/console.h"
#include "efi/cpu_mode/boot_cpu_mode_record.h"
#include "efi/cpu_mode/cpu_registers.h"

namespace {

// The first VMSA value of ID_MMFR0 that includes the Long-descriptor format.
constexpr int32_t vmsa_with_lpae = 5;

boot_cpu_mode_record* record = nullptr;

bool in_hyp_mode(uint32_t cpsr) { return (cpsr & cpsr_mode_mask) == cpsr_mode_hyp; }

// HSCTLR in HYP mode (SCTLR there is the other world's), SCTLR in any other mode.
uint32_t read_control_register(uint32_t cpsr) { return in_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr(); }

// The VMSA field taken as a signed 4-bit number: 8 to 15 count as -8 to -1.
int32_t vmsa_support() { return static_cast<int32_t>(read_id_mmfr0() << 28) >> 28; }

}  // namespace

EFI_STATUS record_boot_cpu_mode_and_check_lpae() {
  uint32_t cpsr = read_cpsr();
  uint32_t control = read_control_register(cpsr);
  log_message(LEVEL_INFO "Entering in %s mode with MMU %sabled\n", in_hyp_mode(cpsr) ? "HYP" : "SVC",
              (control & control_mmu_enable) ? "en" : "dis");

  void* pool = nullptr;
  EFI_STATUS status = boot_services()->AllocatePool(EfiLoaderData, sizeof(boot_cpu_mode_record), &pool);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: allocate_pool() failed\n");
    return status;
  }
  record = static_cast<boot_cpu_mode_record*>(pool);
  record->entry_cpsr = cpsr;
  record->entry_control = control;
  record->exit_cpsr = 0;
  record->exit_control = 0;

  status = boot_services()->InstallConfigurationTable(&KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, record);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: install_configuration_table() failed\n");
    boot_services()->FreePool(record);
    record = nullptr;
    return status;
  }

  if (vmsa_support() < vmsa_with_lpae) {
    log_message(LEVEL_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
    boot_services()->InstallConfigurationTable(&KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, nullptr);
    boot_services()->FreePool(record);
    record = nullptr;
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

void record_boot_cpu_mode_at_exit() {
  uint32_t cpsr = read_cpsr();
  record->exit_cpsr = cpsr;
  record->exit_control = read_control_register(cpsr);
}
