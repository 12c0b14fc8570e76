// The HYP-mode stub: what lets the boot wrapper run in SVC mode after a boot loader
// entered it in HYP mode, and still enter the kernel in HYP mode.
//   prepare_hyp_mode          sets HYP mode up for untrapped SVC code, installs
//                             hyp_trap_vector_table and hands the real processor
//                             identification through to SVC mode
//   hyp_trap_vector_table     a minimal HYP vector table: hypervisor calls from SVC mode
//                             go to hyp_call_dispatch, anything else stops
//   hyp_call_dispatch         serves the hypervisor calls (boot/hyp_call.h)
//   hyp_call_set_vector_base, hyp_call_jump
//                             the SVC-side calls
// Nothing here uses a stack or memory beyond its own code.
#include "boot/hyp_call.h"
#include "boot/sections.h"

        .syntax unified
        .arm
        .arch   armv7-a
        .arch_extension virt

        .section SECTION_HYP_STUB, "ax", %progbits

// prepare_hyp_mode: outside HYP mode returns at once. In HYP mode: HVBAR = the running
// address of hyp_trap_vector_table; HCR, HCPTR, HSTR, HSCTLR = 0; HDCR keeps only HPMN;
// SCTLR gets CP15BEN and loses ITD, SED, WXN and UWXN; VPIDR/VMPIDR = MIDR/MPIDR; where
// the processor has the interrupt controller's system-register interface, that interface
// is enabled for HYP mode and the virtual interface switched off.
// HVBAR ignores its low five bits, so an image running at an address that is not a
// multiple of 32 cannot serve hypervisor calls: the returned status then names SVC mode,
// so that the start-up code never issues one and enters the kernel in SVC mode.
//   in:    nothing
//   out:   r4 = the CPSR, with its mode field set to SVC (0x13) when HYP mode was found
//          but cannot be kept
//   keeps: every register but r4 and r7 (r7 only in HYP mode); uses no stack
        .global prepare_hyp_mode
        .hidden prepare_hyp_mode
        .type   prepare_hyp_mode, %function
prepare_hyp_mode:
        mrs     r4, cpsr
        and     r7, r4, #CPSR_MODE_MASK
        cmp     r7, #CPSR_MODE_HYP
        movne   pc, lr

        adr     r7, hyp_trap_vector_table
        mcr     p15, 4, r7, c12, c0, 0          // HVBAR
        tst     r7, #(HYP_VECTOR_ALIGN - 1)
        bicne   r4, r4, #CPSR_MODE_MASK
        orrne   r4, r4, #CPSR_MODE_SVC          // HYP mode cannot be kept

        mov     r7, #0
        mcr     p15, 4, r7, c1, c1, 0           // HCR: no traps, no stage 2
        mcr     p15, 4, r7, c1, c1, 2           // HCPTR
        mcr     p15, 4, r7, c1, c1, 3           // HSTR
        mcr     p15, 4, r7, c1, c0, 0           // HSCTLR: HYP MMU and caches off, A32, LE
        mrc     p15, 4, r7, c1, c1, 1           // HDCR
        and     r7, r7, #0x1F                   // HPMN only
        mcr     p15, 4, r7, c1, c1, 1

        mrc     p15, 0, r7, c1, c0, 0           // SCTLR
        orr     r7, r7, #0x20                   // CP15BEN
        bic     r7, r7, #0x180                  // ITD, SED
        bic     r7, r7, #0x180000               // WXN, UWXN
        mcr     p15, 0, r7, c1, c0, 0

        mrc     p15, 0, r7, c0, c0, 0           // MIDR
        mcr     p15, 4, r7, c0, c0, 0           // VPIDR
        mrc     p15, 0, r7, c0, c0, 5           // MPIDR
        mcr     p15, 4, r7, c0, c0, 5           // VMPIDR

        mrc     p15, 0, r7, c0, c1, 1           // ID_PFR1
        tst     r7, #0xF0000000                 // GIC system-register interface
        moveq   pc, lr
        mrc     p15, 4, r7, c12, c9, 5          // ICC_HSRE
        orr     r7, r7, #0x9                    // SRE, Enable
        mcr     p15, 4, r7, c12, c9, 5
        isb
        mrc     p15, 4, r7, c12, c9, 5
        tst     r7, #0x1                        // SRE held off from above: leave ICH_HCR
        movne   r7, #0
        mcrne   p15, 4, r7, c12, c11, 0         // ICH_HCR: virtual interface off
        mov     pc, lr
        .size   prepare_hyp_mode, . - prepare_hyp_mode

// hyp_trap_vector_table: the HYP trap entry (0x14, where a hypervisor call from SVC mode
// is taken) goes to hyp_call_dispatch; every other exception branches to itself.
        .balign HYP_VECTOR_ALIGN
        .global hyp_trap_vector_table
        .hidden hyp_trap_vector_table
        .type   hyp_trap_vector_table, %function
hyp_trap_vector_table:
        b       .                               // 0x00 not used
        b       .                               // 0x04 undefined instruction in HYP mode
        b       .                               // 0x08 hypervisor call in HYP mode
        b       .                               // 0x0C prefetch abort in HYP mode
        b       .                               // 0x10 data abort in HYP mode
        b       hyp_call_dispatch               // 0x14 HYP trap
        b       .                               // 0x18 IRQ
        b       .                               // 0x1C FIQ
        .size   hyp_trap_vector_table, . - hyp_trap_vector_table

// hyp_call_dispatch: in HYP mode, entered only through hyp_trap_vector_table.
//   in:    r0 = function code, r1 = argument (the caller's registers)
//   out:   r0 = 0 for HYP_FN_SET_VECTOR_BASE (HVBAR = r1), HYP_FN_UNKNOWN_RESULT for an
//          unknown code; HYP_FN_JUMP branches to r1 (bit 0 selects Thumb) and does not
//          return from the exception
//   keeps: every register but r0; uses no stack
        .global hyp_call_dispatch
        .hidden hyp_call_dispatch
        .type   hyp_call_dispatch, %function
hyp_call_dispatch:
        cmp     r0, #HYP_FN_SET_VECTOR_BASE
        bne     1f
        mcr     p15, 4, r1, c12, c0, 0          // HVBAR
        eret                                    // r0 is 0
1:      cmp     r0, #HYP_FN_JUMP
        bxeq    r1
        movw    r0, #:lower16:HYP_FN_UNKNOWN_RESULT
        movt    r0, #:upper16:HYP_FN_UNKNOWN_RESULT
        eret
        .size   hyp_call_dispatch, . - hyp_call_dispatch

// hyp_call_set_vector_base: from SVC mode, asks HYP mode to install a vector table.
// Issued in HYP mode instead, the call is taken at offset 0x08 of the current HYP
// vectors and does not return.
//   in:    r0 = address of the vector table (a multiple of 32)
//   out:   r0 = 0
//   keeps: every register but r0 and r1
        .global hyp_call_set_vector_base
        .hidden hyp_call_set_vector_base
        .type   hyp_call_set_vector_base, %function
hyp_call_set_vector_base:
        mov     r1, r0
        mov     r0, #HYP_FN_SET_VECTOR_BASE
        hvc     #0
        mov     pc, lr
        .size   hyp_call_set_vector_base, . - hyp_call_set_vector_base

// hyp_call_jump: from SVC mode, has HYP mode branch to an address. Comes back only if
// the code there returns from the exception.
//   in:    r0 = address (bit 0 selects Thumb state)
//   keeps: every register but r0 and r1
        .global hyp_call_jump
        .hidden hyp_call_jump
        .type   hyp_call_jump, %function
hyp_call_jump:
        mov     r1, r0
        mov     r0, #HYP_FN_JUMP
        hvc     #0
        mov     pc, lr
        .size   hyp_call_jump, . - hyp_call_jump

        .section .note.GNU-stack, "", %progbits
