// Reads of the processor registers that tell the mode and the MMU state the firmware
// left. Defined with inline assembly for the image (cpu_registers_arm.cpp); host tests
// define their own.
#pragma once

#include <stdint.h>

inline constexpr uint32_t cpsr_mode_mask = 0x1F;
inline constexpr uint32_t cpsr_mode_hyp = 0x1A;
inline constexpr uint32_t control_mmu_enable = 1u << 0;  // SCTLR.M, HSCTLR.M
inline constexpr uint32_t id_mmfr0_vmsa_mask = 0xF;       // ID_MMFR0.VMSA, bits 3:0

uint32_t read_cpsr();
uint32_t read_sctlr();
// Only in HYP mode: the instruction is undefined in any other mode.
uint32_t read_hsctlr();
uint32_t read_id_mmfr0();
