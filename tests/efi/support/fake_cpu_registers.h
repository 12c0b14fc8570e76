// The processor registers that the EFI stub reads, as host tests set them. Reading
// HSCTLR while CPSR names a mode other than HYP is an error (the instruction would be
// undefined there).
#pragma once

#include <cstdint>

struct fake_cpu_registers {
  uint32_t cpsr = 0x600001D3;     // SVC, IRQ and FIQ masked
  uint32_t sctlr = 0x00C50879;    // MMU, caches on
  uint32_t hsctlr = 0x30C50879;
  uint32_t id_mmfr0 = 0x10201105; // VMSA 5: long descriptors
  unsigned cpsr_reads = 0;
  unsigned sctlr_reads = 0;
  unsigned hsctlr_reads = 0;
  unsigned id_mmfr0_reads = 0;
  bool hsctlr_read_outside_hyp = false;
};

extern fake_cpu_registers fake_cpu;
