// Layout of the test kernel's first bytes and its fixed numbers, shared by its entry
// code (entry.S), its C++ code and, by value, testkernel/tools/pad_kernel.py.
#pragma once

// The first bytes are code: the entry reads the counter before anything else. The
// header follows at a fixed offset, so that the tools can stamp it.
#define TK_HEADER_OFFSET 0x40
#define TK_HEADER_MAGIC 0x314B544B  // "KTK1"
#define TK_HEADER_BODY_SIZE 0x04    // u32: length of the whole file, padding included
#define TK_HEADER_BODY_CRC 0x08     // u32: CRC-32 of the file with this word taken as 0
#define TK_HEADER_LENGTH 0x10

// The kernel keeps its stack below its first byte (the 32 KiB below a kernel address
// hold nothing the kernel needs): the main stack from the first byte down, the stack of
// the fault reports from 8 KiB below it.
#define TK_FAULT_STACK_BELOW 0x2000

// Exit statuses through semihosting.
#define TK_EXIT_REPORTED 42  // the report is complete
#define TK_EXIT_FAULT 3      // the kernel took an exception while reporting

#if defined(__cplusplus)
#include <stdint.h>

// What the entry code saved, in the order it pushes the registers.
struct tk_entry_state {
  uint32_t r0;
  uint32_t r1;
  uint32_t r2;
  uint32_t entry_address;  // running address of the first byte
  uint32_t counter_low;    // CNTVCT at entry (0 without a generic timer)
  uint32_t counter_high;
  uint32_t id_pfr1;        // 0 on processors without the CPUID scheme
  uint32_t midr;
  uint32_t cpsr;
};
static_assert(sizeof(tk_entry_state) == 36);
#endif
