// The end of both roads: the HYP hand-over vectors, the jump into the kernel and the
// UEFI hand-over entry. This section closes the block that uefi_handover cleans as one
// range (from dispatch_by_cpu_id to the end of uefi_handover).

#include "boot/image_layout.h"
#include "boot/sections.h"
#include "boot/startup/running_address.h"

	.syntax unified
	.arm
	.arch armv7-a
	.arch_extension virt
	.object_arch armv5te

	.section SECTION_KERNEL_ENTRY, "ax", %progbits

// hyp_handover_vectors: HYP vector table installed before the kernel jump. A hypervisor
// call from SVC (HYP trap, 0x14) enters the kernel in HYP mode; one issued in HYP mode
// (0x08) first turns the HYP MMU and data cache off. Every other entry stops there.
	.balign 32
	.global hyp_handover_vectors
	.hidden hyp_handover_vectors
hyp_handover_vectors:
	b	.				// 0x00 not used
	b	.				// 0x04 undefined instruction
	b	jump_to_kernel_from_hyp		// 0x08 hypervisor call in HYP mode
	b	.				// 0x0C prefetch abort
	b	.				// 0x10 data abort
	b	jump_to_kernel			// 0x14 HYP trap (hypervisor call from SVC)
	b	.				// 0x18 IRQ
	b	.				// 0x1C FIQ

// jump_to_kernel: enters the kernel. In: r4 = kernel address (even), r7 = machine type,
// r8 = device tree. Out: r0 = 0, r1 = r7, r2 = r8, A32 at r4. Never returns.
	.global jump_to_kernel
	.hidden jump_to_kernel
	.type jump_to_kernel, %function
jump_to_kernel:
	mov	r0, #0
	mov	r1, r7
	mov	r2, r8
	bx	r4
	.size jump_to_kernel, . - jump_to_kernel
	// The code that may still run from the old place after a relocation ends here.
	.global jump_to_kernel_end
	.hidden jump_to_kernel_end
jump_to_kernel_end:

// jump_to_kernel_from_hyp: HYP mode with the firmware's HYP mapping on. Clears HSCTLR M
// and C, then continues in jump_to_kernel with r4, r7, r8. Changes r0. Never returns.
	.type jump_to_kernel_from_hyp, %function
jump_to_kernel_from_hyp:
	mrc	p15, 4, r0, c1, c0, 0		// HSCTLR
	bic	r0, r0, #0x5			// M (bit 0), C (bit 2)
	mcr	p15, 4, r0, c1, c0, 0
	isb
	b	jump_to_kernel
	.size jump_to_kernel_from_hyp, . - jump_to_kernel_from_hyp

// uefi_handover: the EFI stub's way into the boot wrapper, after boot services are gone.
// In: r0 = kernel address (2 MiB-aligned base + 0x8000), r1 = device tree for the
// kernel, r2 = its total size. Sets r4, r7 = 0xFFFFFFFF, r8, sp and the SPSR, then
// continues at boot_fixup_step. Never returns.
	.global uefi_handover
	.type uefi_handover, %function
uefi_handover:
	mov	r4, r0
	mov	r8, r1
	mov	r5, r2				// kept by clean_flush_range and prepare_hyp_mode
	// The code below the MMU switch must be in memory, not only in the data cache.
	running_address r0, __handover_block_start
	running_address r1, __handover_block_end
	bl	clean_flush_range
	mrs	r0, cpsr
	msr	spsr_cxsf, r0
	and	r1, r0, #PSR_MODE_MASK
	teq	r1, #PSR_MODE_HYP
	bne	.Lnot_hyp
	mrc	p15, 4, r1, c1, c0, 0		// HSCTLR
	tst	r1, #0x1
	beq	.Lhyp_mmu_off
	// HYP mode, HYP MMU on: stay in HYP mode with the firmware's mapping and caches.
	bic	r1, r1, #0x40000000		// TE: exceptions into HYP mode in A32 state
	mcr	p15, 4, r1, c1, c0, 0
	adr	r0, hyp_handover_vectors
	mcr	p15, 4, r0, c12, c0, 0		// HVBAR
	isb
	b	.Lmode_done
.Lhyp_mmu_off:
	// HYP mode, HYP MMU off: set HYP mode up as on a boot-loader boot, go to SVC mode
	// with A, I and F masked, and remember HYP mode in SPSR_svc.
	mov	r6, r4
	bl	prepare_hyp_mode
	mov	r4, r6
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #PSR_SVC_MASKED
	orr	r0, r0, #PSR_A_BIT
	msr	spsr_cxsf, r0
	adr	lr, 1f
	msr	elr_hyp, lr
	eret
1:	mov	r0, #PSR_MODE_HYP
	msr	spsr_cxsf, r0
	orr	r4, r4, #DEFERRAL_FLAG
	b	.Lmode_done
.Lnot_hyp:
	// Any other mode stays as the firmware left it; with the MMU off the caches are
	// turned on after the clearing.
	mrc	p15, 0, r0, c1, c0, 0		// SCTLR
	tst	r0, #0x1
	orreq	r4, r4, #DEFERRAL_FLAG
.Lmode_done:
	mov	r0, r8
	add	r1, r8, r5
	bl	clean_flush_range
	running_address r0, __stack_top
	mov	sp, r0
	mov	r7, #FIRMWARE_MACHINE_TYPE
	b	boot_fixup_step
	.size uefi_handover, . - uefi_handover


	.section .note.GNU-stack, "", %progbits
