// The configuration-table record that tells the kernel in which processor mode, and with
// which system control register, the firmware ran the EFI stub: at entry and after the
// exit from boot services. Installed under KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct boot_cpu_mode_record {
  uint32_t entry_cpsr;
  uint32_t entry_control;  // HSCTLR when entered in HYP mode, SCTLR otherwise
  uint32_t exit_cpsr;      // 0 until the exit from boot services
  uint32_t exit_control;   // likewise, by the mode at that time
};

static_assert(sizeof(boot_cpu_mode_record) == 16);
static_assert(offsetof(boot_cpu_mode_record, entry_cpsr) == 0);
static_assert(offsetof(boot_cpu_mode_record, entry_control) == 4);
static_assert(offsetof(boot_cpu_mode_record, exit_cpsr) == 8);
static_assert(offsetof(boot_cpu_mode_record, exit_control) == 12);
