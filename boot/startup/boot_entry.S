// boot_entry: the boot-loader road, from the branch in the boot header to the kernel.
//
// Runs wherever a boot loader put the image (any 32-byte-aligned address), with no stack
// until it sets its own. State between the steps lives in registers:
//   r4  kernel address; bit 0 set while the caches have not been turned on (deferral)
//   r7  machine type for the kernel (boot loader's r1, 0xFFFFFFFF on a firmware boot)
//   r8  device tree or other boot data for the kernel (boot loader's r2)
//   sp  the image's stack top, from step 4 on
//   SPSR of the current mode: the status at entry; mode field 0x1A = enter the kernel
//        in HYP mode
// uefi_handover (kernel_entry.S) joins at boot_fixup_step with the same registers.

#include "boot/image_layout.h"
#include "boot/sections.h"
#include "boot/startup/running_address.h"

	.syntax unified
	.arm
	// HYP-mode instructions run only on processors that have HYP mode; the object stays
	// marked as ARMv5TE code.
	.arch armv7-a
	.arch_extension virt
	.object_arch armv5te

	.section SECTION_START, "ax", %progbits

// boot_entry: boot-loader entry (branched to from offset 0x20 of the image).
// In: r1 = machine type, r2 = device tree or boot data; A32, any mode. Never returns.
	.global boot_entry
	.type boot_entry, %function
boot_entry:
	// Step 1: HYP set-up changes only r4 and r7 and returns the entry status in r4
	// (with SVC as its mode when HYP mode cannot be kept); keep it in r9.
	bl	prepare_hyp_mode
	mov	r9, r4
	mov	r7, r1
	mov	r8, r2

	// Step 2: from user mode, ask the debugger or monitor for supervisor mode.
	mrs	r0, cpsr
	tst	r0, #3
	bne	1f
	mov	r0, #SEMIHOSTING_ENTER_SVC
	svc	#SEMIHOSTING_SVC_A32

	// Step 3: SVC mode with IRQ and FIQ masked; from HYP mode through an exception return.
1:	mrs	r0, cpsr
	and	r1, r0, #PSR_MODE_MASK
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #PSR_SVC_MASKED
	teq	r1, #PSR_MODE_HYP
	bne	2f
	orr	r0, r0, #PSR_A_BIT
	msr	spsr_cxsf, r0
	adr	lr, 3f
	msr	elr_hyp, lr
	eret
2:	msr	cpsr_c, r0
3:	msr	spsr_cxsf, r9

	// Step 4: stack, relocation fix-up (before any library call: the libraries reach
	// their data through relocated words), then the start of RAM from the 128 MiB guess.
	running_address r0, __stack_top
	mov	sp, r0
	bl	apply_image_relocations
	mov	r0, pc
	and	r0, r0, #RAM_START_GUESS_MASK
	mov	r1, r8
	bl	resolve_memory_start
	add	r4, r0, #KERNEL_OFFSET

	// Step 5: turn the caches on now unless the page directory, 16 KiB below the
	// kernel address, could fall inside the image, its stack or its heap: that is when
	// the kernel address lies above the running code but below heap end + 16 KiB.
	mov	r0, pc
	cmp	r0, r4
	bhs	.Lcaches_on_now
	running_address r1, __heap_end
	adds	r1, r1, #PAGE_DIRECTORY_SIZE
	bcs	.Ldefer_caches
	cmp	r4, r1
	bhs	.Lcaches_on_now
.Ldefer_caches:
	orr	r4, r4, #DEFERRAL_FLAG
	b	boot_reentry_point
.Lcaches_on_now:
	bl	enable_cache_and_mmu

	// Step 6: re-entry point; a relocated copy continues here.
	.global boot_reentry_point
	.hidden boot_reentry_point
boot_reentry_point:
	running_address r0, __stack_top
	mov	sp, r0
	running_address r10, __data_end
	load_inflated_size r9, r0, r1

	// Step 7: overlap test. No overlap when the kernel address lies at or above the
	// heap end plus the page directory, or when the unpacked kernel ends at or below
	// the fix-up step (nothing before it is needed any more).
	running_address r0, __heap_end
	adds	r0, r0, #PAGE_DIRECTORY_SIZE
	bcs	1f
	cmp	r4, r0
	bhs	boot_fixup_step
1:	add	r0, r4, r9
	adr	r1, boot_fixup_step
	cmp	r0, r1
	bls	boot_fixup_step

	// Step 8: move the image above the unpacked kernel.
	// D = (r4 + size + M) rounded up to 256, M = (length from the re-entry point to the
	// end of jump_to_kernel + 256) rounded down to 256. Rounding up keeps D above all of
	// the code that still runs from here after the copy, whatever that length is.
	load_constant r0, jump_to_kernel_end - boot_reentry_point
	add	r0, r0, #RELOCATION_DESTINATION_ALIGNMENT
	bic	r0, r0, #(RELOCATION_DESTINATION_ALIGNMENT - 1)
	add	r0, r0, r4
	add	r0, r0, r9
	add	r0, r0, #(RELOCATION_DESTINATION_ALIGNMENT - 1)
	bic	r11, r0, #(RELOCATION_DESTINATION_ALIGNMENT - 1)
	adr	r5, boot_reentry_point
	bic	r5, r5, #(RELOCATION_COPY_ALIGNMENT - 1)
	// In HYP mode, point HVBAR at the table's place in the copy.
	mrs	r0, spsr
	and	r0, r0, #PSR_MODE_MASK
	teq	r0, #PSR_MODE_HYP
	bne	1f
	running_address r0, hyp_trap_vector_table
	sub	r0, r0, r5
	add	r0, r0, r11
	bl	hyp_call_set_vector_base
	// N = (E - S) rounded up to 32; copy from the end downward, 32 bytes at a time.
1:	sub	r10, r10, r5
	add	r10, r10, #(RELOCATION_COPY_ALIGNMENT - 1)
	bic	r10, r10, #(RELOCATION_COPY_ALIGNMENT - 1)
	add	r6, r5, r10
	add	r10, r11, r10
2:	ldmdb	r6!, {r0-r3, r9, r11, r12, lr}
	stmdb	r10!, {r0-r3, r9, r11, r12, lr}
	cmp	r6, r5
	bhi	2b
	// r10 = D. Clean the copy with its zero-initialised data and stack, then continue
	// at the copy's re-entry point.
	sub	r6, r10, r5
	mov	r0, r10
	add	r1, sp, r6
	bl	clean_flush_range
	adr	r0, boot_reentry_point
	add	r0, r0, r6
	bx	r0

	// Step 9: fix-up step; uefi_handover continues here. Adds the distance the image
	// has moved since the last correction to every relocated word.
	.global boot_fixup_step
	.hidden boot_fixup_step
boot_fixup_step:
	bl	apply_image_relocations

	// Step 10: clear the zero-initialised data.
	running_address r0, __bss_start
	running_address r1, __bss_end
	mov	r2, #0
1:	cmp	r0, r1
	strlo	r2, [r0], #4
	blo	1b

	// Step 11: turn the caches on if that was deferred.
	tst	r4, #DEFERRAL_FLAG
	bic	r4, r4, #DEFERRAL_FLAG
	blne	enable_cache_and_mmu

	// Step 12: unpack the payload at the kernel address; the heap starts at the stack top.
	mov	r0, r4
	mov	r1, sp
	running_address r2, __heap_end
	bl	decompress_payload

	// Step 13: clean the unpacked kernel to memory, then caches and MMU off.
	load_inflated_size r1, r0, r2
	mov	r0, r4
	add	r1, r4, r1
	bl	clean_flush_range
	bl	disable_cache_and_mmu

	// Step 14: enter the kernel, through HYP mode when the image came in HYP mode.
	mrs	r0, spsr
	and	r0, r0, #PSR_MODE_MASK
	teq	r0, #PSR_MODE_HYP
	bne	jump_to_kernel
	running_address r0, hyp_handover_vectors
	bl	hyp_call_set_vector_base
	hvc	#0
	b	.
	.size boot_entry, . - boot_entry


	.section .note.GNU-stack, "", %progbits
