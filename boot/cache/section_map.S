// The identity map that the MMU cache-on routines install: 4096 one-MiB sections in the
// 16 KiB below the kernel address, cacheable inside a 256 MiB window of RAM and uncached
// elsewhere, with the sections of the running code always cacheable and executable.
#include "boot/cpu_cache_table.h"
#include "boot/sections.h"

        .syntax unified
        .arm

        .section SECTION_CACHE_ON, "ax", %progbits

// build_section_map: writes the first-level translation table.
//   T    = (kernel address - 16 KiB) rounded down to 16 KiB, the table's address;
//   base = T rounded down to 256 KiB, end = base + 256 MiB (modulo 2^32);
//   entry i = (i << 20) | 0xC02 | A when base <= i << 20 < end, else (i << 20) | 0xC12.
// Then the sections that hold running code get the inside value whatever the window:
// the section of this routine, the one above it (when it exists: nothing is written
// past the table's last entry) and the section of the caller's return address, the
// start-up code that runs on once the MMU is on.
//   in:    r4 = kernel address, r6 = A, the attribute bits of the window (0x1E or 0x0E),
//          r12 = the cache-on routine's return address
//   out:   r3 = the table's address
//   keeps: r4-r8, r11, r12, sp; changes r0, r1, r2, r9, r10 and the flags
        .global build_section_map
        .hidden build_section_map
        .type   build_section_map, %function
build_section_map:
        sub     r3, r4, #SECTION_TABLE_SIZE
        mov     r3, r3, lsr #14                 // 16 KiB = 1 << 14
        mov     r3, r3, lsl #14                 // T
        mov     r1, r3, lsr #18                 // 256 KiB = 1 << 18
        mov     r1, r1, lsl #18                 // base
        add     r2, r1, #RAM_WINDOW_SIZE        // end; below base when it wraps
        mov     r9, r3
        mov     r0, #0                          // i << 20
1:      orr     r10, r0, #0xC00
        cmp     r0, r1                          // HS: base <= i << 20
        cmphs   r2, r0                          // HI: i << 20 < end (not HI if not HS)
        orrhi   r10, r10, r6                    // inside: 0xC00 | A
        orrls   r10, r10, #(SECTION_OUTSIDE & 0xFF)
        str     r10, [r9], #4
        adds    r0, r0, #(1 << SECTION_SHIFT)
        bne     1b                              // 4096 entries, until i << 20 wraps to 0

        mov     r1, r12, lsr #SECTION_SHIFT     // the caller's section
        orr     r10, r6, r1, lsl #SECTION_SHIFT
        orr     r10, r10, #0xC00
        str     r10, [r3, r1, lsl #2]
        mov     r1, pc, lsr #SECTION_SHIFT      // this routine's section
        orr     r10, r6, r1, lsl #SECTION_SHIFT
        orr     r10, r10, #0xC00
        str     r10, [r3, r1, lsl #2]
        add     r1, r1, #1                      // the section above it
        cmp     r1, #SECTION_TABLE_ENTRIES
        orrlo   r10, r6, r1, lsl #SECTION_SHIFT
        orrlo   r10, r10, #0xC00
        strlo   r10, [r3, r1, lsl #2]
        mov     pc, lr
        .size   build_section_map, . - build_section_map

        .section .note.GNU-stack, "", %progbits
