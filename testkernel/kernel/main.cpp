// The test kernel: reports over semihosting what it was entered with, then ends the
// emulation with exit status 42.
//
// Report format: one "key=value" line per fact, through SYS_WRITE0, in this order:
//   tk.begin=1
//   r0=0x%08x r1=0x%08x r2=0x%08x      (one line each) registers at entry
//   cpsr=0x%08x                        status at entry
//   mode=usr|fiq|irq|svc|mon|abt|hyp|und|sys|0x%02x
//   irq=masked|unmasked  fiq=masked|unmasked   (one line each, from CPSR I and F)
//   midr=0x%08x
//   sctlr=0x%08x                       (PL1 system control register)
//   mmu=on|off  dcache=on|off  icache=on|off  alignment=strict|relaxed  (SCTLR M, C, I, A)
//   hsctlr=0x%08x                      only when entered in HYP mode
//   entry=0x%08x                       running address of the kernel's first byte
//   counter=0x%016x | counter=none     CNTVCT read at the first instructions
//   body.size=%u                       length from the kernel's header
//   body.crc32=0x%08x                  CRC-32 of the body, header CRC word taken as 0
//   body.check=ok|bad|unstamped|bad-size
//   fdt=ok|none|bad                    none: r2 holds no tree; bad: a malformed tree
//   fdt.error=TEXT                     why the tree is none or bad
//   fdt.size=%u                        total size from the tree's header
//   chosen=found|absent
//   chosen.NAME=VALUE                  each property of /chosen, in tree order; VALUE is
//                                      "text" (escapes \xHH) for printable NUL-terminated
//                                      strings, <0x%08x 0x%08x ...> for cells, [hh hh ...]
//                                      for other bytes, empty for an empty property
//   tk.end=42
// An exception taken while reporting prints tk.fault=NAME, tk.fault.address=0x%08x and
// tk.fault.status=0x%08x and ends with exit status 3 (where the processor has a vector
// base register; elsewhere the run hangs).
#include "testkernel/kernel/crc32.h"
#include "testkernel/kernel/fdt_reader.h"
#include "testkernel/kernel/layout.h"
#include "testkernel/kernel/report_line.h"
#include "testkernel/kernel/semihosting.h"

extern "C" {
uint32_t tk_read_sctlr();
uint32_t tk_read_hsctlr();
void tk_install_vectors(uint32_t hyp);
[[noreturn]] void tk_main(const tk_entry_state* state);
[[noreturn]] void tk_report_fault(uint32_t vector, uint32_t address, uint32_t status);
}

namespace tk {
namespace {

constexpr uint32_t mode_hyp = 0x1A;
constexpr uint32_t largest_body = 256u << 20;
// Longest property value shown in full; longer ones are cut with "...".
constexpr uint32_t longest_value_shown = 2048;

const char* mode_name(uint32_t mode) {
  switch (mode) {
    case 0x10: return "usr";
    case 0x11: return "fiq";
    case 0x12: return "irq";
    case 0x13: return "svc";
    case 0x16: return "mon";
    case 0x17: return "abt";
    case 0x1A: return "hyp";
    case 0x1B: return "und";
    case 0x1F: return "sys";
    default: return nullptr;
  }
}

uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const char* on_off(uint32_t value, uint32_t bit) { return (value & bit) ? "on" : "off"; }

void report_status(const tk_entry_state& state) {
  report_hex("cpsr", state.cpsr);
  const uint32_t mode = state.cpsr & 0x1F;
  if (const char* name = mode_name(mode)) {
    report_text("mode", name);
  } else {
    report_hex("mode", mode);
  }
  report_text("irq", (state.cpsr & 0x80) ? "masked" : "unmasked");
  report_text("fiq", (state.cpsr & 0x40) ? "masked" : "unmasked");
  report_hex("midr", state.midr);
  const uint32_t sctlr = tk_read_sctlr();
  report_hex("sctlr", sctlr);
  report_text("mmu", on_off(sctlr, 1u << 0));
  report_text("dcache", on_off(sctlr, 1u << 2));
  report_text("icache", on_off(sctlr, 1u << 12));
  report_text("alignment", (sctlr & (1u << 1)) ? "strict" : "relaxed");
  if (mode == mode_hyp) report_hex("hsctlr", tk_read_hsctlr());
}

void report_counter(const tk_entry_state& state) {
  if ((state.id_pfr1 & 0x000F0000) == 0) {
    report_text("counter", "none");
    return;
  }
  report_line("counter").hex64((uint64_t{state.counter_high} << 32) | state.counter_low);
}

void report_body(uint32_t entry) {
  const auto* body = reinterpret_cast<const uint8_t*>(entry);
  const uint8_t* header = body + TK_HEADER_OFFSET;
  const uint32_t size = load_le32(header + TK_HEADER_BODY_SIZE);
  const uint32_t stamped = load_le32(header + TK_HEADER_BODY_CRC);
  report_decimal("body.size", size);
  if (size < TK_HEADER_OFFSET + TK_HEADER_LENGTH || size > largest_body ||
      size > 0xFFFFFFFFu - entry) {
    report_text("body.check", size == 0 ? "unstamped" : "bad-size");
    return;
  }
  static constexpr uint8_t zero_word[4] = {0, 0, 0, 0};
  const uint32_t crc_offset = TK_HEADER_OFFSET + TK_HEADER_BODY_CRC;
  uint32_t crc = crc32_update(0, body, crc_offset);
  crc = crc32_update(crc, zero_word, 4);
  crc = crc32_update(crc, body + crc_offset + 4, size - crc_offset - 4);
  report_hex("body.crc32", crc);
  report_text("body.check", crc == stamped ? "ok" : "bad");
}

bool is_printable_string(const uint8_t* value, uint32_t length) {
  if (length == 0 || value[length - 1] != '\0') return false;
  for (uint32_t i = 0; i + 1 < length; ++i) {
    const uint8_t c = value[i];
    if (c == '\0') {
      if (i == 0 || value[i - 1] == '\0') return false;  // empty piece of a string list
    } else if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

void report_chosen_property(const fdt_property& property, void*) {
  report_line line("chosen.", property.name, property.name_length);
  const uint32_t shown =
      property.length > longest_value_shown ? longest_value_shown : property.length;
  if (property.length == 0) {
    // an empty property: nothing behind '='
  } else if (is_printable_string(property.value, property.length)) {
    line.quoted(property.value, property.length - 1);
  } else if ((property.length & 3) == 0) {
    line.character('<');
    for (uint32_t i = 0; i < shown; i += 4) {
      if (i != 0) line.character(' ');
      line.hex32(load_be32(property.value + i));
    }
    if (shown != property.length) line.text(" ...");
    line.character('>');
  } else {
    static constexpr char digits[] = "0123456789abcdef";
    line.character('[');
    for (uint32_t i = 0; i < shown; ++i) {
      if (i != 0) line.character(' ');
      line.character(digits[property.value[i] >> 4]).character(digits[property.value[i] & 0xF]);
    }
    if (shown != property.length) line.text(" ...");
    line.character(']');
  }
}

void report_tree(uint32_t address) {
  fdt_reader tree;
  if (const char* error = tree.open(address)) {
    const bool absent = address == 0 || load_be32(reinterpret_cast<const uint8_t*>(address)) != 0xD00DFEED;
    report_text("fdt", absent ? "none" : "bad");
    report_text("fdt.error", error);
    return;
  }
  // A first walk checks the whole structure block, so that the verdict comes first.
  bool found = false;
  const char* error = tree.visit_chosen([](const fdt_property&, void*) {}, nullptr, &found);
  report_text("fdt", error == nullptr ? "ok" : "bad");
  if (error != nullptr) report_text("fdt.error", error);
  report_decimal("fdt.size", tree.total_size());
  report_text("chosen", found ? "found" : "absent");
  if (found) tree.visit_chosen(report_chosen_property, nullptr, &found);
}

}  // namespace
}  // namespace tk

extern "C" void tk_main(const tk_entry_state* state) {
  using namespace tk;
  // Faults while reporting (a tree address outside memory, say) report themselves,
  // where the processor has a vector base register: VBAR with the Security
  // Extensions (ID_PFR1 bits 7-4), HVBAR in HYP mode.
  const bool hyp = (state->cpsr & 0x1F) == mode_hyp;
  if (hyp || (state->id_pfr1 & 0xF0) != 0) tk_install_vectors(hyp ? 1 : 0);

  report_text("tk.begin", "1");
  report_hex("r0", state->r0);
  report_hex("r1", state->r1);
  report_hex("r2", state->r2);
  report_status(*state);
  report_hex("entry", state->entry_address);
  report_counter(*state);
  report_body(state->entry_address);
  report_tree(state->r2);
  report_decimal("tk.end", TK_EXIT_REPORTED);
  exit_with_status(TK_EXIT_REPORTED);
}

extern "C" void tk_report_fault(uint32_t vector, uint32_t address, uint32_t status) {
  using namespace tk;
  static constexpr const char names[8][8] = {"reset", "undef", "svc",  "pabt",
                                             "dabt",  "hyp",   "irq",  "fiq"};
  report_text("tk.fault", names[vector & 7]);
  report_hex("tk.fault.address", address);
  report_hex("tk.fault.status", status);
  exit_with_status(TK_EXIT_FAULT);
}
