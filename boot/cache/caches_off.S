// Cache-off routines, reached through cpu_cache_table's "off" column. Each turns the MMU
// (or protection unit) and the data cache off and invalidates what its processor needs;
// none cleans (the caller has cleaned with clean_flush_range) and none clears the
// instruction-cache bit, which stays as it was. Register contract of all of them (that
// of disable_cache_and_mmu): only r0 and the flags change here; the routines are leaves
// and return through lr.
#include "boot/sections.h"

        .syntax unified
        .arm

        .section SECTION_CACHE_OFF, "ax", %progbits

// caches_off_mmu_v4: ARMv4/ARMv5/ARMv6 MMU cores.
        .global caches_off_mmu_v4
        .hidden caches_off_mmu_v4
        .type   caches_off_mmu_v4, %function
caches_off_mmu_v4:
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x0D                   // M, C, W
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c7, 0           // invalidate the instruction and data caches
        mcr     p15, 0, r0, c8, c7, 0           // invalidate the TLB
        mov     pc, lr
        .size   caches_off_mmu_v4, . - caches_off_mmu_v4

// caches_off_mmu_v7: the CPUID-scheme cores. The TLB is invalidated only where the
// processor has a VMSA (a protection-unit core has no TLB operations).
        .global caches_off_mmu_v7
        .hidden caches_off_mmu_v7
        .type   caches_off_mmu_v7, %function
caches_off_mmu_v7:
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x5                    // M, C
        mcr     p15, 0, r0, c1, c0, 0
        mrc     p15, 0, r0, c0, c1, 4           // ID_MMFR0
        tst     r0, #0xF                        // VMSA field
        mov     r0, #0
        mcrne   p15, 0, r0, c8, c7, 0           // TLBIALL
        mcr     p15, 0, r0, c7, c5, 6           // BPIALL
        mcr     p15, 0, r0, c7, c10, 4          // DSB
        mcr     p15, 0, r0, c7, c5, 4           // ISB
        mov     pc, lr
        .size   caches_off_mmu_v7, . - caches_off_mmu_v7

// caches_off_mpu_v4: protection unit with separate caches.
        .global caches_off_mpu_v4
        .hidden caches_off_mpu_v4
        .type   caches_off_mpu_v4, %function
caches_off_mpu_v4:
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x0D                   // protection unit, D cache, write buffer
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          // drain the write buffer
        mcr     p15, 0, r0, c7, c6, 0           // invalidate the data cache
        mcr     p15, 0, r0, c7, c5, 0           // invalidate the instruction cache
        mov     pc, lr
        .size   caches_off_mpu_v4, . - caches_off_mpu_v4

// caches_off_mpu_v3: protection unit with one unified cache.
        .global caches_off_mpu_v3
        .hidden caches_off_mpu_v3
        .type   caches_off_mpu_v3, %function
caches_off_mpu_v3:
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x0D                   // protection unit, cache, write buffer
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           // invalidate the whole cache
        mov     pc, lr
        .size   caches_off_mpu_v3, . - caches_off_mpu_v3

        .section .note.GNU-stack, "", %progbits
