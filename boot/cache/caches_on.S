// Cache-on routines, one per processor class, reached through cpu_cache_table's "on"
// column. Each returns to the caller of enable_cache_and_mmu with the instruction and
// data caches on. Register contract of all of them (that of enable_cache_and_mmu):
//   in:    r4 = kernel address, bit 0 clear
//   keeps: r4, r5, r7, r8, sp; may change r0-r3, r6, r9-r12, lr and the flags
// The routines that call build_section_map or mmu_enable_common hold their own return
// address in r12 meanwhile.
#include "boot/cpu_cache_table.h"
#include "boot/sections.h"

        .syntax unified
        .arm

        .section SECTION_CACHE_ON, "ax", %progbits

// caches_on_mmu_v4: ARMv4/ARMv5 MMU cores. Identity map with the ARMv4-class
// attributes, then MMU, caches, write buffer and round-robin replacement on.
        .global caches_on_mmu_v4
        .hidden caches_on_mmu_v4
        .type   caches_on_mmu_v4, %function
caches_on_mmu_v4:
        mov     r12, lr
        mov     r6, #SECTION_ATTRIBUTES_V4
        bl      build_section_map               // r3 = table
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          // drain the write buffer
        mcr     p15, 0, r0, c8, c7, 0           // invalidate the TLB
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #0x5000                 // I (bit 12), RR (bit 14)
        orr     r0, r0, #0x0030                 // bits 4 and 5
        bl      mmu_enable_common
        mov     r0, #0
        mcr     p15, 0, r0, c8, c7, 0           // invalidate the TLB
        mov     pc, r12
        .size   caches_on_mmu_v4, . - caches_on_mmu_v4

// caches_on_mmu_v6: ARMv6 cores of the ARMv4-class path. Alignment checking off and the
// unaligned access model on, written at once; then every step of caches_on_mmu_v4.
// With SCTLR.XP set, bit 4 of the ARMv4-class descriptors reads as execute-never, but
// mmu_enable_common makes every domain manager, and manager domains check no
// permissions, execute-never included: the code stays executable.
        .global caches_on_mmu_v6
        .hidden caches_on_mmu_v6
        .type   caches_on_mmu_v6, %function
caches_on_mmu_v6:
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x2                    // A
        orr     r0, r0, #0x400000               // U
        mcr     p15, 0, r0, c1, c0, 0
        b       caches_on_mmu_v4
        .size   caches_on_mmu_v6, . - caches_on_mmu_v6

// caches_on_mmu_v4_invalidating: cores that need their caches invalidated before the
// MMU comes on; only the instruction-cache bit is added before mmu_enable_common.
        .global caches_on_mmu_v4_invalidating
        .hidden caches_on_mmu_v4_invalidating
        .type   caches_on_mmu_v4_invalidating, %function
caches_on_mmu_v4_invalidating:
        mov     r12, lr
        mov     r6, #SECTION_ATTRIBUTES_V4
        bl      build_section_map               // r3 = table
        mov     r0, #0
        mcr     p15, 0, r0, c7, c7, 0           // invalidate the instruction and data caches
        mcr     p15, 0, r0, c7, c10, 4          // drain the write buffer
        mcr     p15, 0, r0, c8, c7, 0           // invalidate the TLB
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #0x1000                 // I
        bl      mmu_enable_common
        mov     r0, #0
        mcr     p15, 0, r0, c8, c7, 0           // invalidate the TLB
        mov     pc, r12
        .size   caches_on_mmu_v4_invalidating, . - caches_on_mmu_v4_invalidating

// mmu_enable_common: installs the table and turns the MMU on for the ARMv4-class routines.
//   in:    r0 = control value prepared by the caller, r3 = the table's address
//   out:   r0 = the control register as read back
//   keeps: everything else but r1
// The control register write and its read-back share one 32-byte-aligned block, and the
// return address depends on the value read, so nothing runs before the write has taken.
        .global mmu_enable_common
        .hidden mmu_enable_common
        .type   mmu_enable_common, %function
mmu_enable_common:
        orr     r0, r0, #0x0D                   // M, C, W
        mcr     p15, 0, r3, c2, c0, 0           // TTBR0
        mvn     r1, #0
        mcr     p15, 0, r1, c3, c0, 0           // DACR: every domain manager
        .balign 32                              // no-ops up to the block
        mcr     p15, 0, r0, c1, c0, 0
        mrc     p15, 0, r0, c1, c0, 0
        sub     pc, lr, r0, lsr #32             // lr, once the read has completed
        .size   mmu_enable_common, . - mmu_enable_common

// caches_on_mmu_v7: the CPUID-scheme cores (ARMv7 and the ARMv6 cores that use it).
// With a VMSA: identity map with executable cacheable RAM, domain 0 client, short
// descriptors through TTBR0 only, MMU on. With a protection unit only: no table, caches
// on with the MMU off. The barriers are the CP15 operations, which the ARMv6 cores of
// this row have too (they lack the barrier instructions). Where CP15BEN was clear, its
// write is followed by an ISB instruction only when ID_ISAR4 reports the barrier
// instructions; an ARMv6 core has no CP15BEN to wait for.
        .global caches_on_mmu_v7
        .hidden caches_on_mmu_v7
        .type   caches_on_mmu_v7, %function
caches_on_mmu_v7:
        mov     r12, lr
        mrc     p15, 0, r0, c1, c0, 0
        tst     r0, #0x20                       // CP15BEN
        bne     1f
        orr     r0, r0, #0x20
        mcr     p15, 0, r0, c1, c0, 0
        mrc     p15, 0, r0, c0, c2, 4           // ID_ISAR4
        tst     r0, #0xF0000                    // barrier instructions
        beq     1f
        .inst   0xF57FF06F                      // ISB SY
1:      mrc     p15, 0, r11, c0, c1, 4          // ID_MMFR0
        ands    r11, r11, #0xF                  // VMSA field: not 0 with an MMU
        movne   r6, #SECTION_ATTRIBUTES_V7
        blne    build_section_map               // r3 = table
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          // DSB
        cmp     r11, #0
        mcrne   p15, 0, r0, c8, c7, 0           // TLBIALL
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #0x10000000             // TRE: no TEX remap
        orr     r0, r0, #0x5000                 // I, RR
        orr     r0, r0, #0x003C                 // C, bits 3 and 4, CP15BEN
        bic     r0, r0, #0x2                    // A
        orr     r0, r0, #0x400000               // U
        cmp     r11, #0
        beq     2f
        orr     r0, r0, #0x1                    // M
        mcr     p15, 0, r3, c2, c0, 0           // TTBR0 = T, walk attributes 0
        mvn     r1, #2
        mcr     p15, 0, r1, c3, c0, 0           // DACR = 0xFFFFFFFD: domain 0 client
        mrc     p15, 0, r1, c2, c0, 2           // TTBCR
        bic     r1, r1, #0x80000000             // EAE: short descriptors
        bic     r1, r1, #0x17                   // PD0, N: TTBR0 for every address
        mcr     p15, 0, r1, c2, c0, 2
2:      mov     r1, #0
        mcr     p15, 0, r1, c7, c5, 4           // ISB
        mcr     p15, 0, r0, c1, c0, 0
        mrc     p15, 0, r0, c1, c0, 0
        mcr     p15, 0, r1, c7, c5, 4           // ISB
        mov     pc, r12
        .size   caches_on_mmu_v7, . - caches_on_mmu_v7

// caches_on_mpu_v4: ARMv4/ARMv5 protection unit with separate instruction and data
// regions. Region 7 covers the 4 GiB, cacheable, bufferable, full access.
        .global caches_on_mpu_v4
        .hidden caches_on_mpu_v4
        .type   caches_on_mpu_v4, %function
caches_on_mpu_v4:
        mov     r0, #0x3F                       // base 0, 4 GiB, enabled
        mcr     p15, 0, r0, c6, c7, 0           // region 7, data
        mcr     p15, 0, r0, c6, c7, 1           // region 7, instruction
        mov     r0, #0x80                       // region 7 only
        mcr     p15, 0, r0, c2, c0, 0           // data cacheable
        mcr     p15, 0, r0, c2, c0, 1           // instruction cacheable
        mcr     p15, 0, r0, c3, c0, 0           // bufferable
        mov     r0, #0xC000                     // region 7 full access
        mcr     p15, 0, r0, c5, c0, 1           // instruction access permissions
        mcr     p15, 0, r0, c5, c0, 0           // data access permissions
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          // drain the write buffer
        mcr     p15, 0, r0, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r0, c7, c6, 0           // invalidate the data cache
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #0x1000                 // I
        orr     r0, r0, #0x002D                 // protection unit, D cache, bits 3 and 5
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c5, 0           // invalidate the instruction cache
        mcr     p15, 0, r0, c7, c6, 0           // invalidate the data cache
        mov     pc, lr
        .size   caches_on_mpu_v4, . - caches_on_mpu_v4

// caches_on_mpu_v3: protection unit with one unified cache. Region 7 covers the 4 GiB.
        .global caches_on_mpu_v3
        .hidden caches_on_mpu_v3
        .type   caches_on_mpu_v3, %function
caches_on_mpu_v3:
        mov     r0, #0x3F
        mcr     p15, 0, r0, c6, c7, 0           // region 7
        mov     r0, #0x80
        mcr     p15, 0, r0, c2, c0, 0           // cacheable
        mcr     p15, 0, r0, c3, c0, 0           // bufferable
        mov     r0, #0xC000
        mcr     p15, 0, r0, c5, c0, 0           // access permissions
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           // invalidate the whole cache
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #0x0D                   // protection unit, cache, write buffer
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           // invalidate the whole cache
        mov     pc, lr
        .size   caches_on_mpu_v3, . - caches_on_mpu_v3

        .section .note.GNU-stack, "", %progbits
