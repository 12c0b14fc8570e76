// Entry of the processor-support probe: a flat A32 program that exercises the cache,
// MMU and HYP routines of the boot wrapper directly (tests/qemu/test_cpu_routines.sh).
// Entered at its first byte like the boot image (QEMU's -kernel, or -device loader),
// in any of SVC or HYP mode; it drops from HYP to SVC mode as the start-up code does,
// recording the status that prepare_hyp_mode returns.
#include "boot/hyp_call.h"

        .syntax unified
        .arm
        .arch   armv7-a
        .arch_extension virt
        .object_arch armv5te

        .section .text.probe_entry, "ax", %progbits
        .global probe_start
        .hidden probe_start
probe_start:
        .rept   8
        mov     r0, r0
        .endr
        b       1f
        .word   0x016F2818, 0, 0        // boot image magic, so that QEMU's -kernel enters here
1:      bl      prepare_hyp_mode        // r4 = the status to record
        mov     r5, r4
        mrs     r0, cpsr
        and     r1, r0, #CPSR_MODE_MASK
        teq     r1, #CPSR_MODE_HYP
        bne     2f
        bic     r0, r0, #CPSR_MODE_MASK
        orr     r0, r0, #0x1C0
        orr     r0, r0, #CPSR_MODE_SVC
        msr     spsr_cxsf, r0
        adr     lr, 2f
        msr     elr_hyp, lr
        eret
2:      adr     sp, probe_start         // the stack grows down from the probe
        mov     r0, r5
        bl      probe_main
        b       .

// probe_call(routine, r4, r0, r1): calls a cache operation with the boot wrapper's
// registers; returns the r2 the routine left.
        .global probe_call
        .hidden probe_call
probe_call:
        push    {r4-r11, lr}
        mov     r12, r0
        mov     r4, r1
        mov     r0, r2
        mov     r1, r3
        mov     lr, pc
        mov     pc, r12
        .global probe_call_return
        .hidden probe_call_return
probe_call_return:
        mov     r0, r2
        pop     {r4-r11, pc}

        .global probe_semihost
        .hidden probe_semihost
probe_semihost:
        svc     0x123456
        bx      lr

        .macro  reader name, opc1, crn, crm, opc2
        .global \name
        .hidden \name
\name:  mrc     p15, \opc1, r0, \crn, \crm, \opc2
        bx      lr
        .endm
        reader  read_midr, 0, c0, c0, 0
        reader  read_sctlr, 0, c1, c0, 0
        reader  read_ttbr0, 0, c2, c0, 0
        reader  read_hvbar, 4, c12, c0, 0

        .global write_sctlr
        .hidden write_sctlr
write_sctlr:
        mcr     p15, 0, r0, c1, c0, 0
        bx      lr

        .global read_cpsr
        .hidden read_cpsr
read_cpsr:
        mrs     r0, cpsr
        bx      lr

// probe_hvc(code, argument): a raw hypervisor call; returns r0.
        .global probe_hvc
        .hidden probe_hvc
probe_hvc:
        hvc     #0
        bx      lr

        .section .note.GNU-stack, "", %progbits
