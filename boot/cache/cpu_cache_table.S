// The three cache and MMU operations of the boot wrapper, the dispatcher that picks the
// routine for the running processor, and the processor table it walks.
//
// Every operation reads the Main ID Register (MIDR), takes the first row of
// cpu_cache_table whose (MIDR XOR value) AND mask is 0 and executes that row's word for
// the operation: a branch to a routine, or a return to the caller. The routines use no
// stack and no memory of their own, and reach the table relative to the program counter,
// so they work wherever the image runs, with the MMU off or on an identity map.
#include "boot/cpu_cache_table.h"
#include "boot/sections.h"

        .syntax unified
        .arm

        .section SECTION_CACHE_ON, "ax", %progbits

// enable_cache_and_mmu: turns the instruction and data caches on, with an identity-mapped
// MMU (or a protection-unit region) where the processor has one.
//   in:    r4 = kernel address, bit 0 clear; the translation table goes below it
//   out:   nothing
//   keeps: r4, r5, r7, r8, sp; changes r0-r3, r6, r9-r12, lr and the flags
        .global enable_cache_and_mmu
        .hidden enable_cache_and_mmu
        .type   enable_cache_and_mmu, %function
enable_cache_and_mmu:
        mov     r3, #CPU_CACHE_ROW_ON
        b       dispatch_by_cpu_id
        .size   enable_cache_and_mmu, . - enable_cache_and_mmu

// disable_cache_and_mmu: turns the MMU (or protection unit) and the data cache off and
// invalidates what the processor needs. Cleans nothing: the caller cleans first.
//   in:    nothing
//   out:   nothing
//   keeps: r4-r8, r10, r11, sp, lr; changes r0-r3, r9, r12 and the flags
        .global disable_cache_and_mmu
        .hidden disable_cache_and_mmu
        .type   disable_cache_and_mmu, %function
disable_cache_and_mmu:
        mov     r3, #CPU_CACHE_ROW_OFF
        b       dispatch_by_cpu_id
        .size   disable_cache_and_mmu, . - disable_cache_and_mmu

// clean_flush_range: writes dirty data-cache lines back and invalidates the caches, over
// [start, end) or the whole cache, as the processor type does it. With the deferral flag
// set the data cache is left alone (it holds nothing dirty) and only the instruction
// cache is invalidated.
//   in:    r0 = first byte, r1 = end of the range (exclusive), r4 bit 0 = deferral flag
//   out:   nothing
//   keeps: r4-r8, sp, lr; changes r0-r3, r9-r12 and the flags
        .global clean_flush_range
        .hidden clean_flush_range
        .type   clean_flush_range, %function
clean_flush_range:
        mov     r11, r1                 // the dispatcher uses r1
        mov     r3, #CPU_CACHE_ROW_FLUSH
        b       dispatch_by_cpu_id
        .size   clean_flush_range, . - clean_flush_range

        .section SECTION_CACHE_DISPATCH, "ax", %progbits

// dispatch_by_cpu_id: finds the first row of cpu_cache_table that matches MIDR and
// continues at that row's word for the requested operation; the routine there returns
// to the caller of the entry operation. The last row matches every processor.
//   in:    r3 = offset of the operation's word in a row (on, off or flush)
//   out:   r9 = MIDR, r1 = MIDR XOR the row's value, r2 = the row's mask,
//          r12 = the row's address; never returns itself
//   keeps: r0, r4-r8, r10, r11, sp, lr
        .global dispatch_by_cpu_id
        .hidden dispatch_by_cpu_id
        .type   dispatch_by_cpu_id, %function
dispatch_by_cpu_id:
        mrc     p15, 0, r9, c0, c0, 0   // MIDR
        adr     r12, cpu_cache_table
1:      ldr     r1, [r12, #CPU_CACHE_ROW_VALUE]
        ldr     r2, [r12, #CPU_CACHE_ROW_MASK]
        eor     r1, r1, r9
        tst     r1, r2
        addne   r12, r12, #CPU_CACHE_ROW_SIZE
        bne     1b
        add     pc, r12, r3
        .size   dispatch_by_cpu_id, . - dispatch_by_cpu_id

// A row: MIDR value, mask, then the on, off and flush words.
        .macro  cpu_row value, mask, on, off, flush
        .word   \value, \mask
        \on
        \off
        \flush
        .endm
#define NOTHING "mov pc, lr"

// cpu_cache_table: the processor table, first match wins. MIDR fields: bits 31:24
// implementer, 23:20 variant, 19:16 architecture, 15:4 part number, 3:0 revision.
        .global cpu_cache_table
        .hidden cpu_cache_table
        .type   cpu_cache_table, %object
        .balign 4
cpu_cache_table:
        // ARM cores with part-number bits 15:12 = 0 (identification before ARM7): nothing
        cpu_row 0x41000000, 0xFF00F000, NOTHING, NOTHING, NOTHING
        // ARM7 cores with the old identification format: nothing
        cpu_row 0x41007000, 0xFFF8FE00, NOTHING, NOTHING, NOTHING
        // ARM710T-class MMU core: caches on and off, no flush routine
        cpu_row 0x41807200, 0xFFFFFF00, "b caches_on_mmu_v4", "b caches_off_mmu_v4", NOTHING
        // ARM740T-class protection unit, unified cache
        cpu_row 0x41007400, 0xFF00FF00, "b caches_on_mpu_v3", "b caches_off_mpu_v3", "b flush_mpu_v3"
        // ARM940T/ARM946E-class protection unit
        cpu_row 0x41009400, 0xFF00FF00, "b caches_on_mpu_v4", "b caches_off_mpu_v4", "b flush_mpu_v4"
        // ARM926EJ-S
        cpu_row 0x41069260, 0xFF0FFFF0, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v5_test_clean"
        // any other core with part-number bits 15:12 = 7: nothing
        cpu_row 0x00007000, 0x0000F000, NOTHING, NOTHING, NOTHING
        // StrongARM SA-110/SA-1100
        cpu_row 0x4401A100, 0xFFFFFFE0, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v4_by_reading"
        // StrongARM SA-1110
        cpu_row 0x6901B110, 0xFFFFFFF0, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v4_by_reading"
        // Marvell cores with a read-to-clean data cache
        cpu_row 0x56056900, 0xFFFFFF00, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v4_by_reading"
        // Marvell cores with test-and-clean
        cpu_row 0x56158000, 0xFFFFF000, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v5_test_clean"
        cpu_row 0x56050000, 0xFF0F0000, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v5_test_clean"
        // Faraday cores: whole-cache clean
        cpu_row 0x66015261, 0xFF01FFF1, "b caches_on_mmu_v4_invalidating", "b caches_off_mmu_v4", "b flush_whole_dcache"
        // architecture ARMv4T
        cpu_row 0x00020000, 0x000F0000, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v4_by_reading"
        // architecture ARMv5TE
        cpu_row 0x00050000, 0x000F0000, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v4_by_reading"
        // architecture ARMv5TEJ
        cpu_row 0x00060000, 0x000F0000, "b caches_on_mmu_v4", "b caches_off_mmu_v4", "b flush_v5_test_clean"
        // architecture ARMv6, part numbers 0xB??
        cpu_row 0x0007B000, 0x000FF000, "b caches_on_mmu_v6", "b caches_off_mmu_v4", "b flush_v6"
        // CPUID identification scheme: ARMv7 and later (and the ARMv6 cores that use it)
        cpu_row 0x000F0000, 0x000F0000, "b caches_on_mmu_v7", "b caches_off_mmu_v7", "b flush_v7"
        // every other processor: caches left as they are
        cpu_row 0x00000000, 0x00000000, NOTHING, NOTHING, NOTHING
        .size   cpu_cache_table, . - cpu_cache_table
        .if     (. - cpu_cache_table) != CPU_CACHE_ROW_SIZE * CPU_CACHE_ROW_COUNT
        .error  "cpu_cache_table does not have CPU_CACHE_ROW_COUNT rows"
        .endif

        .section .note.GNU-stack, "", %progbits
