// Least bodies of the processor-support routines that the start-up code calls: HYP-mode
// set-up, cache and MMU control by processor type, start-of-RAM check. Each keeps the
// register contract of the full routine and does nothing: the processor's state stays
// as found and the start of RAM stays the guess. The full routines replace this file.

#include "boot/sections.h"

	.syntax unified
	.arm

	.section SECTION_CACHE_ON, "ax", %progbits

// enable_cache_and_mmu: In: r4 = kernel address, bit 0 clear. Changes r0-r3, r6,
// r9-r12, lr, flags; keeps r4, r5, r7, r8, sp.
	.global enable_cache_and_mmu
	.hidden enable_cache_and_mmu
	.type enable_cache_and_mmu, %function
enable_cache_and_mmu:
	mov	r3, #8
	b	dispatch_by_cpu_id
	.size enable_cache_and_mmu, . - enable_cache_and_mmu

// disable_cache_and_mmu: no inputs. Changes r0-r3, r9, r12, flags; keeps r4-r8,
// r10, r11, sp, lr.
	.global disable_cache_and_mmu
	.hidden disable_cache_and_mmu
	.type disable_cache_and_mmu, %function
disable_cache_and_mmu:
	mov	r3, #12
	b	dispatch_by_cpu_id
	.size disable_cache_and_mmu, . - disable_cache_and_mmu

// clean_flush_range: In: r0 = first byte, r1 = end (exclusive), r4 bit 0 = deferral
// flag. Changes r0-r3, r9-r12, flags; keeps r4-r8, sp, lr.
	.global clean_flush_range
	.hidden clean_flush_range
	.type clean_flush_range, %function
clean_flush_range:
	mov	r11, r1
	mov	r3, #16
	b	dispatch_by_cpu_id
	.size clean_flush_range, . - clean_flush_range

	.section SECTION_CACHE_DISPATCH, "ax", %progbits

// dispatch_by_cpu_id: In: r3 = column (8 on, 12 off, 16 flush). Reads MIDR into r9,
// leaves r1 = MIDR ^ value, r2 = mask, r12 = the row; continues in the row's word.
	.global dispatch_by_cpu_id
	.hidden dispatch_by_cpu_id
	.type dispatch_by_cpu_id, %function
dispatch_by_cpu_id:
	mrc	p15, 0, r9, c0, c0, 0		// MIDR
	adr	r12, cpu_cache_table
1:	ldr	r1, [r12]
	ldr	r2, [r12, #4]
	eor	r1, r1, r9
	tst	r1, r2
	addeq	pc, r12, r3
	add	r12, r12, #20
	b	1b
	.size dispatch_by_cpu_id, . - dispatch_by_cpu_id

// cpu_cache_table: rows of value, mask and the on, off and flush words. Only the last
// row: it matches every processor and does nothing.
cpu_cache_table:
	.word	0x00000000, 0x00000000
	mov	pc, lr
	mov	pc, lr
	mov	pc, lr

	.section SECTION_HYP_STUB, "ax", %progbits

// hyp_trap_vector_table: every entry stops the processor.
	.balign 32
	.global hyp_trap_vector_table
	.hidden hyp_trap_vector_table
hyp_trap_vector_table:
	.rept 8
	b	.
	.endr

// prepare_hyp_mode: no arguments; changes r4 (and r7 in HYP mode); no stack.
	.global prepare_hyp_mode
	.hidden prepare_hyp_mode
	.type prepare_hyp_mode, %function
prepare_hyp_mode:
	bx	lr
	.size prepare_hyp_mode, . - prepare_hyp_mode

// hyp_call_set_vector_base: In: r0 = vector table address. Out: r0 = 0. Changes r0, r1.
	.global hyp_call_set_vector_base
	.hidden hyp_call_set_vector_base
	.type hyp_call_set_vector_base, %function
hyp_call_set_vector_base:
	mov	r0, #0
	bx	lr
	.size hyp_call_set_vector_base, . - hyp_call_set_vector_base

	.text

// resolve_memory_start: AAPCS. In: r0 = guess, r1 = device tree. Out: r0 = start of
// RAM. Keeps r4-r11 and sp.
	.global resolve_memory_start
	.hidden resolve_memory_start
	.type resolve_memory_start, %function
resolve_memory_start:
	bx	lr
	.size resolve_memory_start, . - resolve_memory_start

	.section .note.GNU-stack, "", %progbits
