// Entry of the test kernel: keeps what it was entered with, sets a stack below its own
// first byte and calls tk_main. Position independent; MMU off; any mode but user.
#include "testkernel/kernel/layout.h"

    .syntax unified
    .arm
    .arch armv7-a
    .arch_extension virt

// tk_entry: the first byte of the kernel.
//   in:   r0-r2 as the boot wrapper (or a boot loader) left them; CPSR, SCTLR as entered
//   out:  never returns; calls tk_main(tk_entry_state*) on a stack below the first byte
//   The counter is read before any branch, after a fixed run of seven instructions that
//   have no data dependence, so every run spends the same count before the read.
    .section .text.entry, "ax"
    .global tk_entry
    .type tk_entry, %function
tk_entry:
    mrs     r12, cpsr
    mrc     p15, 0, r11, c0, c0, 0          // MIDR
    and     r10, r11, #0x000F0000
    cmp     r10, #0x000F0000                // architecture 0xF: the CPUID scheme
    mrceq   p15, 0, r10, c0, c1, 1          // ID_PFR1
    movne   r10, #0
    tst     r10, #0x000F0000                // generic timer implemented?
    mrrcne  p15, 1, r8, r9, c14             // CNTVCT
    moveq   r8, #0
    moveq   r9, #0
    b       tk_start
    .size tk_entry, . - tk_entry

    .org TK_HEADER_OFFSET
    .global tk_header
tk_header:
    .word   TK_HEADER_MAGIC
    .word   0                               // body size, stamped by pad_kernel.py
    .word   0                               // body CRC-32, stamped by pad_kernel.py
    .word   0
    .org TK_HEADER_OFFSET + TK_HEADER_LENGTH

// tk_start: builds tk_entry_state on the new stack and calls tk_main.
//   in:   r0-r2 entry registers, r8/r9 counter, r10 ID_PFR1, r11 MIDR, r12 CPSR
tk_start:
    adr     r3, tk_entry
    bic     sp, r3, #7
    push    {r0-r3, r8-r12}
    mov     r0, sp
    bl      tk_main
1:  b       1b

// tk_install_vectors: points the current mode's vector base at tk_vectors, then
// synchronises the instruction stream: with the ISB instruction where ID_ISAR4 lists
// the barrier instructions (ARMv7), with the CP15 barrier on ARMv6 cores, which have
// VBAR (Security Extensions) but no ISB instruction.
//   in:   r0 = 1 in HYP mode (HVBAR), else 0 (VBAR, with SCTLR.V cleared)
//   keeps every register but r0 and r1; call only when the base register exists (and
//   so the CPUID scheme with ID_ISAR4)
    .global tk_install_vectors
    .type tk_install_vectors, %function
tk_install_vectors:
    cmp     r0, #0
    adr     r0, tk_vectors
    mcrne   p15, 4, r0, c12, c0, 0          // HVBAR
    bne     1f
    mrc     p15, 0, r1, c1, c0, 0
    bic     r1, r1, #(1 << 13)              // SCTLR.V: low vectors, at VBAR
    mcr     p15, 0, r1, c1, c0, 0
    mcr     p15, 0, r0, c12, c0, 0          // VBAR
1:  mrc     p15, 0, r1, c0, c2, 4           // ID_ISAR4
    tst     r1, #0x000F0000                 // Barrier_instrs: DMB, DSB and ISB
    beq     2f
    isb
    bx      lr
2:  mov     r1, #0
    mcr     p15, 0, r1, c7, c5, 4           // CP15 ISB (prefetch flush)
    bx      lr
    .size tk_install_vectors, . - tk_install_vectors

// tk_vectors: every exception reports itself through tk_fault and ends the run.
    .balign 32
tk_vectors:
    b       0f
    b       1f
    b       2f
    b       3f
    b       4f
    b       5f
    b       6f
    b       7f
0:  mov     r0, #0
    b       tk_fault
1:  mov     r0, #1
    b       tk_fault
2:  mov     r0, #2
    b       tk_fault
3:  mov     r0, #3
    b       tk_fault
4:  mov     r0, #4
    b       tk_fault
5:  mov     r0, #5
    b       tk_fault
6:  mov     r0, #6
    b       tk_fault
7:  mov     r0, #7

// tk_fault: calls tk_report_fault(vector offset / 4, return address, saved status) on
// the fault stack below the kernel's first byte.
//   in:   r0 = vector number; lr (or ELR_hyp in HYP mode) = return address
tk_fault:
    mov     r1, lr
    mrs     r2, spsr
    mrs     r3, cpsr
    and     r3, r3, #0x1F
    cmp     r3, #0x1A
    mrseq   r1, ELR_hyp
    adr     r3, tk_entry
    sub     r3, r3, #TK_FAULT_STACK_BELOW
    bic     sp, r3, #7
    bl      tk_report_fault
1:  b       1b

    .section .note.GNU-stack, "", %progbits
