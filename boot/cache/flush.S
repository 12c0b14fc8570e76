// Clean-and-invalidate routines, reached through cpu_cache_table's "flush" column. Each
// writes dirty data-cache lines back and invalidates the caches as its processor class
// does it. With the deferral flag (r4 bit 0) set the caches were never turned on for this
// boot and the data cache holds nothing dirty: the data-cache work is skipped, but the
// instruction cache is still invalidated (and the write buffer drained): the flag is
// set while the image moves itself, and a stale instruction cache would then run old
// bytes.
// Register contract of all of them (that of clean_flush_range):
//   in:    r0 = first byte, r11 = end of the range (exclusive), r4 bit 0 = deferral flag,
//          r9 = MIDR (from the dispatcher)
//   keeps: r4-r8, sp, lr; may change r0-r3, r9-r12 and the flags
// Only flush_v7's by-address path uses the range; the others work on the whole cache.
#include "boot/cpu_cache_table.h"
#include "boot/sections.h"

        .syntax unified
        .arm

        .section SECTION_CACHE_FLUSH, "ax", %progbits

// flush_v7: the CPUID-scheme cores. Whole-cache clean where ID_MMFR1 offers it, else by
// address over the range, one line of the smallest data-cache line size at a time.
// Barriers are the CP15 operations (see caches_on_mmu_v7). An empty range (end at or
// below start) cleans nothing.
        .global flush_v7
        .hidden flush_v7
        .type   flush_v7, %function
flush_v7:
        mrc     p15, 0, r10, c1, c0, 0
        tst     r10, #0x20                      // CP15BEN
        bne     1f
        orr     r10, r10, #0x20
        mcr     p15, 0, r10, c1, c0, 0
        mrc     p15, 0, r10, c0, c2, 4          // ID_ISAR4
        tst     r10, #0xF0000                   // barrier instructions
        beq     1f
        .inst   0xF57FF06F                      // ISB SY
1:      tst     r4, #CACHE_DEFERRAL_FLAG
        bne     3f
        mrc     p15, 0, r10, c0, c1, 5          // ID_MMFR1
        tst     r10, #0xF0000                   // whole-cache maintenance
        movne   r10, #0
        mcrne   p15, 0, r10, c7, c14, 0         // clean and invalidate the data cache
        bne     3f
        cmp     r11, r0
        bls     3f                              // empty range
        mrc     p15, 0, r10, c0, c0, 1          // CTR
        mov     r10, r10, lsr #16
        and     r10, r10, #0xF                  // DminLine: log2 of words per line
        mov     r3, #4
        mov     r3, r3, lsl r10                 // line
        sub     r2, r3, #1
        bic     r0, r0, r2                      // first
        sub     r11, r11, #1
        bic     r11, r11, r2                    // last
2:      mcr     p15, 0, r0, c7, c14, 1          // DCCIMVAC
        cmp     r0, r11
        addlo   r0, r0, r3                      // stops after the line at last: no wrap
        blo     2b
3:      mov     r10, #0
        mcr     p15, 0, r10, c7, c10, 4         // DSB
        mcr     p15, 0, r10, c7, c5, 0          // ICIALLU
        mcr     p15, 0, r10, c7, c10, 4         // DSB
        mcr     p15, 0, r10, c7, c5, 4          // ISB
        mov     pc, lr
        .size   flush_v7, . - flush_v7

// flush_v6: ARMv6 cores of the ARMv4-class path.
        .global flush_v6
        .hidden flush_v6
        .type   flush_v6, %function
flush_v6:
        mov     r1, #0
        tst     r4, #CACHE_DEFERRAL_FLAG
        mcreq   p15, 0, r1, c7, c14, 0          // clean and invalidate the data cache
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcreq   p15, 0, r1, c7, c15, 0          // clean and invalidate the unified cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
        .size   flush_v6, . - flush_v6

// flush_whole_dcache: cores with a whole-data-cache clean operation.
        .global flush_whole_dcache
        .hidden flush_whole_dcache
        .type   flush_whole_dcache, %function
flush_whole_dcache:
        mov     r1, #0
        tst     r4, #CACHE_DEFERRAL_FLAG
        mcreq   p15, 0, r1, c7, c14, 0          // clean and invalidate the data cache
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
        .size   flush_whole_dcache, . - flush_whole_dcache

// flush_v5_test_clean: cores with test, clean and invalidate; repeated until the
// processor reports no dirty line left (Z set).
        .global flush_v5_test_clean
        .hidden flush_v5_test_clean
        .type   flush_v5_test_clean, %function
flush_v5_test_clean:
        tst     r4, #CACHE_DEFERRAL_FLAG
        bne     2f
1:      mrc     p15, 0, APSR_nzcv, c7, c14, 3   // test, clean and invalidate
        bne     1b
2:      mov     r1, #0
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
        .size   flush_v5_test_clean, . - flush_v5_test_clean

// flush_v4_by_reading: cores without a clean operation. Reading twice the data cache's
// size of other data through it pushes every dirty line out. Without a cache type
// register (CTR reads as MIDR) the span is 64 KiB at 32-byte steps; otherwise it follows
// the data-cache size, M and line-length fields of the ARMv4/ARMv5 CTR (at most
// 192 KiB). The span starts at this routine and lies inside the image.
        .global flush_v4_by_reading
        .hidden flush_v4_by_reading
        .type   flush_v4_by_reading, %function
flush_v4_by_reading:
        tst     r4, #CACHE_DEFERRAL_FLAG
        bne     3f
        mov     r1, #0x10000                    // span
        mov     r2, #32                         // line
        mrc     p15, 0, r10, c0, c0, 1          // CTR
        cmp     r10, r9                         // reads as MIDR: no CTR
        beq     1f
        mov     r3, r10, lsr #18
        and     r3, r3, #7                      // data-cache size field
        mov     r1, #0x400
        mov     r1, r1, lsl r3
        tst     r10, #0x4000                    // M: one and a half times
        addne   r1, r1, r1, lsr #1
        mov     r3, r10, lsr #12
        and     r3, r3, #3                      // line-length field
        mov     r2, #8
        mov     r2, r2, lsl r3
1:      adr     r3, flush_v4_by_reading
        bic     r3, r3, #63                     // P
        add     r1, r3, r1                      // end of the span
2:      ldr     r10, [r3], r2
        cmp     r3, r1
        blo     2b
        mov     r2, r1
        mov     r1, #0
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r1, c7, c6, 0           // invalidate the data cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
3:      mov     r1, #0
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
        .size   flush_v4_by_reading, . - flush_v4_by_reading

// flush_mpu_v4: protection-unit cores with separate caches: clean and invalidate every
// data-cache entry by segment (7 down to 0) and index (63 down to 0), 512 operations.
        .global flush_mpu_v4
        .hidden flush_mpu_v4
        .type   flush_mpu_v4, %function
flush_mpu_v4:
        tst     r4, #CACHE_DEFERRAL_FLAG
        bne     3f
        mov     r1, #(7 << 5)                   // segment
1:      mov     r3, #(63 << 26)                 // index
2:      orr     r2, r3, r1
        mcr     p15, 0, r2, c7, c14, 2          // clean and invalidate the entry
        subs    r3, r3, #(1 << 26)
        bcs     2b
        subs    r1, r1, #(1 << 5)
        bcs     1b
3:      mov     r1, #0
        mcr     p15, 0, r1, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r1, c7, c10, 4          // drain the write buffer
        mov     pc, lr
        .size   flush_mpu_v4, . - flush_mpu_v4

// flush_mpu_v3: protection unit with one unified cache: invalidate it whole. With the
// deferral flag set this is still done (nothing dirty can be lost), as it is the only
// way to drop stale instructions.
        .global flush_mpu_v3
        .hidden flush_mpu_v3
        .type   flush_mpu_v3, %function
flush_mpu_v3:
        mov     r1, #0
        mcr     p15, 0, r1, c7, c0, 0           // invalidate the whole cache
        mov     pc, lr
        .size   flush_mpu_v3, . - flush_mpu_v3

        .section .note.GNU-stack, "", %progbits
