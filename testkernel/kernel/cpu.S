// Processor accessors of the test kernel (AAPCS: arguments in r0-r1, result in r0,
// keep r4-r11 and sp).
    .syntax unified
    .arm
    .arch armv7-a
    .arch_extension virt
    .text

// tk_read_sctlr: r0 = SCTLR.
    .global tk_read_sctlr
    .type tk_read_sctlr, %function
tk_read_sctlr:
    mrc     p15, 0, r0, c1, c0, 0
    bx      lr

// tk_read_hsctlr: r0 = HSCTLR. Only in HYP mode.
    .global tk_read_hsctlr
    .type tk_read_hsctlr, %function
tk_read_hsctlr:
    mrc     p15, 4, r0, c1, c0, 0
    bx      lr

// tk_semihost: r0 = operation, r1 = argument; returns the answer in r0.
//   The A32 semihosting call, taken by QEMU in every mode.
    .global tk_semihost
    .type tk_semihost, %function
tk_semihost:
    svc     0x123456
    bx      lr

    .section .note.GNU-stack, "", %progbits
