// The processor-support probe: runs the boot wrapper's cache and MMU operations and its
// HYP stub on the processor it finds and reports over semihosting what they did, as
// "key=value" lines. Exits with status 42 after a complete report (tests/qemu/lib.sh).
//
// Parameter block, 0x8000 bytes above the probe's start (all words little endian):
//   0 magic 0x424F5250 ("PROB"), 4 kernel address (the boot wrapper's r4), 8 flags
//   (bit 0: set SCTLR.XP before the caches come on).
#include <stddef.h>
#include <stdint.h>

#include "boot/cpu_cache_table.h"
#include "boot/hyp_call.h"

#pragma GCC visibility push(hidden)
extern "C" {
uint32_t probe_semihost(uint32_t operation, const void* argument);
uint32_t probe_call(void (*routine)(), uint32_t r4, uint32_t r0, uint32_t r1);
uint32_t probe_hvc(uint32_t code, uint32_t argument);
uint32_t read_midr();
uint32_t read_sctlr();
uint32_t read_ttbr0();
uint32_t read_hvbar();
uint32_t read_cpsr();
void write_sctlr(uint32_t value);
void enable_cache_and_mmu();
void disable_cache_and_mmu();
void clean_flush_range();
uint32_t hyp_call_set_vector_base(uint32_t table);
extern char probe_start[], probe_call_return[], build_section_map[], hyp_trap_vector_table[];
void probe_main(uint32_t recorded_status);
}
#pragma GCC visibility pop

namespace {

constexpr uint32_t params_offset = 0x8000;
constexpr uint32_t params_magic = 0x424F5250;
constexpr uint32_t flag_preset_xp = 1;
constexpr uint32_t sctlr_m = 1, sctlr_c = 4, sctlr_i = 1 << 12, sctlr_xp = 1 << 23;

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void write_text(const char* text) { probe_semihost(0x04, text); }

void report(const char* key, uint32_t value) {
  char line[64];
  size_t n = 0;
  while (*key != 0 && n < 40) line[n++] = *key++;
  line[n++] = '=';
  line[n++] = '0';
  line[n++] = 'x';
  for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789abcdef"[(value >> shift) & 15];
  line[n++] = '\n';
  line[n] = 0;
  write_text(line);
}

void report_text(const char* key, const char* value) {
  write_text(key);
  write_text("=");
  write_text(value);
  write_text("\n");
}

[[noreturn]] void exit_with(uint32_t status) {
  uint32_t block[2] = {0x20026, status};
  probe_semihost(0x20, block);
  for (;;) {
  }
}

// The translation table the MMU rows must build for kernel address `kernel`.
uint32_t expected_entry(uint32_t kernel, uint32_t i, uint32_t inside_attributes) {
  const uint32_t table = (kernel - SECTION_TABLE_SIZE) & ~uint32_t{SECTION_TABLE_SIZE - 1};
  const uint32_t base = table & ~uint32_t{RAM_WINDOW_ALIGN - 1};
  const uint32_t end = base + RAM_WINDOW_SIZE;
  const uint32_t section = i << SECTION_SHIFT;
  const uint32_t caller = address(probe_call_return) >> SECTION_SHIFT;
  const uint32_t code = address(build_section_map) >> SECTION_SHIFT;
  const bool running_code = i == caller || i == code || i == code + 1;
  if (running_code || (base <= section && section < end)) return section | 0xC00 | inside_attributes;
  return section | SECTION_OUTSIDE;
}

// Checks the table below `kernel`; returns the number of wrong entries.
uint32_t check_table(uint32_t kernel, bool cpuid_scheme) {
  const uint32_t table = (kernel - SECTION_TABLE_SIZE) & ~uint32_t{SECTION_TABLE_SIZE - 1};
  const auto* entries = reinterpret_cast<const volatile uint32_t*>(static_cast<uintptr_t>(table));
  const uint32_t inside = cpuid_scheme ? SECTION_ATTRIBUTES_V7 : SECTION_ATTRIBUTES_V4;
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < SECTION_TABLE_ENTRIES; ++i) {
    const uint32_t want = expected_entry(kernel, i, inside);
    if (entries[i] != want) {
      if (wrong == 0) {
        report("table.first_wrong", i);
        report("table.got", entries[i]);
        report("table.want", want);
      }
      ++wrong;
    }
  }
  report("table.code", entries[address(build_section_map) >> SECTION_SHIFT]);
  report("table.caller", entries[address(probe_call_return) >> SECTION_SHIFT]);
  return wrong;
}

}  // namespace

extern "C" void probe_main(uint32_t recorded_status) {
  const auto* params = reinterpret_cast<const uint32_t*>(probe_start + params_offset);
  if (params[0] != params_magic) {
    report_text("probe.error", "no parameter block");
    exit_with(1);
  }
  const uint32_t kernel = params[1], flags = params[2];
  uint32_t failures = 0;

  const uint32_t midr = read_midr();
  const bool cpuid_scheme = ((midr >> 16) & 0xF) == 0xF;
  report_text("probe.begin", "1");
  report("midr", midr);
  report("start", address(probe_start));
  report("recorded_mode", recorded_status & CPSR_MODE_MASK);
  report("kernel", kernel);

  if ((flags & flag_preset_xp) != 0) write_sctlr(read_sctlr() | sctlr_xp);
  volatile uint32_t* const kernel_word = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(kernel));
  *kernel_word = 0x6B65726E;  // the table must end below the kernel

  probe_call(enable_cache_and_mmu, kernel, 0, 0);
  const uint32_t on = read_sctlr();
  report("sctlr.on", on);
  if ((on & sctlr_m) != 0) {
    report("ttbr0", read_ttbr0());
    const uint32_t wrong = check_table(kernel, cpuid_scheme);
    report("table.wrong", wrong);
    failures += wrong != 0;
  }
  if (*kernel_word != 0x6B65726E) {
    report_text("kernel.word", "overwritten");
    ++failures;
  }

  report("flush.r2", probe_call(clean_flush_range, kernel, kernel, kernel + 0x1000));
  report("flush_deferred.r2", probe_call(clean_flush_range, kernel | CACHE_DEFERRAL_FLAG, kernel, kernel + 0x1000));

  probe_call(disable_cache_and_mmu, kernel, 0, 0);
  const uint32_t off = read_sctlr();
  report("sctlr.off", off);
  if ((off & (sctlr_m | sctlr_c)) != 0) {
    report_text("off.check", "mmu or dcache still on");
    ++failures;
  }
  if ((off & sctlr_i) != (on & sctlr_i)) {
    report_text("off.check", "icache bit changed");
    ++failures;
  }

  if ((recorded_status & CPSR_MODE_MASK) == CPSR_MODE_HYP) {
    report("hyp.unknown", probe_hvc(2, 0x12345678));
    report("hyp.set", hyp_call_set_vector_base(address(hyp_trap_vector_table)));
    report("hyp.unknown_again", probe_hvc(0xFFFFFFFF, 0));
  }
  report("failures", failures);
  report_text("probe.end", "42");
  exit_with(failures == 0 ? 42 : 1);
}
