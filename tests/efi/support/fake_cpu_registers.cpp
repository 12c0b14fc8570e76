/*
 * Answers register reads from the shared fake_cpu, counting each one; the HSCTLR check looks at
 * the cpsr field directly, so it adds nothing to cpsr_reads.
 */
#include "support/fake_cpu_registers.h"

#include "efi/cpu_mode/cpu_registers.h"

fake_cpu_registers fake_cpu;

uint32_t read_cpsr() {
  ++fake_cpu.cpsr_reads;
  return fake_cpu.cpsr;
}

uint32_t read_sctlr() {
  ++fake_cpu.sctlr_reads;
  return fake_cpu.sctlr;
}

uint32_t read_hsctlr() {
  ++fake_cpu.hsctlr_reads;
  if ((fake_cpu.cpsr & cpsr_mode_mask) != cpsr_mode_hyp) fake_cpu.hsctlr_read_outside_hyp = true;
  return fake_cpu.hsctlr;
}

uint32_t read_id_mmfr0() {
  ++fake_cpu.id_mmfr0_reads;
  return fake_cpu.id_mmfr0;
}
