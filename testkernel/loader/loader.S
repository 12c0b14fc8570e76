// The test boot loader. QEMU's "-device loader" puts it, its parameter block, the boot
// image and a device tree in memory and starts it at its first byte. It fills memory
// with a pattern (so that nothing may rely on zeroed RAM), places the image (an optional
// copy from where QEMU staged it), optionally makes unaligned accesses fault, and enters
// the image in the requested mode with r0-r2 from the block. Position independent; MMU
// off.
#include "testkernel/loader/params.h"

    .syntax unified
    .arm
    .arch armv7-a
    .arch_extension virt

#define MODE_MASK 0x1F
#define MODE_HYP 0x1A
#define SCTLR_A (1 << 1)

// tl_entry: the first byte of the loader.
//   in:   any registers; SVC or HYP mode (the processor's reset state)
//   out:  never returns: enters the image, or ends the emulation with
//         TL_EXIT_BAD_PARAMS / TL_EXIT_BAD_MODE
    .section .text.entry, "ax"
    .global tl_entry
    .type tl_entry, %function
tl_entry:
    adr     r4, tl_entry
    add     r4, r4, #TL_PARAMS_OFFSET       // r4 = parameter block
    ldr     r0, [r4, #TL_MAGIC]
    ldr     r1, =TL_PARAMS_MAGIC
    cmp     r0, r1
    bne     tl_bad_params

    ldr     r0, [r4, #TL_FILL_START]
    ldr     r1, [r4, #TL_FILL_LENGTH]
    ldr     r2, [r4, #TL_FILL_WORD]
    bl      tl_fill
    ldr     r0, [r4, #TL_COPY_SOURCE]
    ldr     r1, [r4, #TL_COPY_DEST]
    ldr     r2, [r4, #TL_COPY_LENGTH]
    bl      tl_copy

    mrs     r5, cpsr
    and     r5, r5, #MODE_MASK              // r5 = current mode
    ldr     r0, [r4, #TL_FLAGS]
    tst     r0, #TL_FLAG_ALIGNMENT_CHECK
    beq     1f
    mrc     p15, 0, r1, c1, c0, 0           // SCTLR.A: the modes of PL1 and user
    orr     r1, r1, #SCTLR_A
    mcr     p15, 0, r1, c1, c0, 0
    cmp     r5, #MODE_HYP
    mrceq   p15, 4, r1, c1, c0, 0           // HSCTLR.A: HYP mode itself
    orreq   r1, r1, #SCTLR_A
    mcreq   p15, 4, r1, c1, c0, 0
1:
    ldr     r6, [r4, #TL_CPSR]              // r6 = status to enter with
    and     r7, r6, #MODE_MASK
    cmp     r5, #MODE_HYP
    beq     2f
    cmp     r7, #MODE_HYP                   // HYP cannot be reached from PL1
    beq     tl_bad_mode
    msr     spsr_cxsf, r6
    ldr     lr, [r4, #TL_ENTRY]
    ldr     r0, [r4, #TL_R0]
    ldr     r1, [r4, #TL_R1]
    ldr     r2, [r4, #TL_R2]
    movs    pc, lr                          // CPSR = SPSR, pc = entry
2:  msr     spsr_cxsf, r6                   // SPSR_hyp
    ldr     r3, [r4, #TL_ENTRY]
    msr     ELR_hyp, r3
    ldr     r0, [r4, #TL_R0]
    ldr     r1, [r4, #TL_R1]
    ldr     r2, [r4, #TL_R2]
    eret
    .ltorg
    .size tl_entry, . - tl_entry

// tl_copy: copies r2 bytes (rounded up to whole words) from r0 to r1, the right way
// round for overlapping ranges.
//   in:   r0 = source, r1 = destination, r2 = length (0: nothing); all word aligned
//   keeps r4-r12, sp, lr; changes r0-r3
tl_copy:
    cmp     r2, #0
    bxeq    lr
    add     r2, r2, #3
    bic     r2, r2, #3
    cmp     r1, r0
    bhi     2f
1:  ldr     r3, [r0], #4                    // destination below the source: forward
    str     r3, [r1], #4
    subs    r2, r2, #4
    bne     1b
    bx      lr
2:  add     r0, r0, r2                      // destination above: from the end down
    add     r1, r1, r2
3:  ldr     r3, [r0, #-4]!
    str     r3, [r1, #-4]!
    subs    r2, r2, #4
    bne     3b
    bx      lr

// tl_fill: stores the word r2 over r1 bytes (rounded down to whole words) from r0.
//   keeps r2, r4-r12, sp, lr; changes r0, r1
tl_fill:
    bics    r1, r1, #3
    bxeq    lr
1:  str     r2, [r0], #4
    subs    r1, r1, #4
    bne     1b
    bx      lr

// tl_bad_params / tl_bad_mode: print why and end the emulation with the status.
tl_bad_params:
    adr     r1, tl_text_bad_params
    adr     r5, tl_exit_bad_params
    b       tl_fail
tl_bad_mode:
    adr     r1, tl_text_bad_mode
    adr     r5, tl_exit_bad_mode
tl_fail:
    mov     r0, #0x04                       // SYS_WRITE0
    svc     0x123456
    mov     r0, #0x20                       // SYS_EXIT_EXTENDED
    mov     r1, r5
    svc     0x123456
1:  b       1b

    .balign 4
tl_exit_bad_params:
    .word   0x20026, TL_EXIT_BAD_PARAMS     // ADP_Stopped_ApplicationExit, status
tl_exit_bad_mode:
    .word   0x20026, TL_EXIT_BAD_MODE
tl_text_bad_params:
    .asciz  "tl.error=no parameter block\n"
tl_text_bad_mode:
    .asciz  "tl.error=HYP mode requested outside HYP mode\n"

    .section .note.GNU-stack, "", %progbits
