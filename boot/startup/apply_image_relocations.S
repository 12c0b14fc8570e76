// apply_image_relocations: corrects the image's relocated words by the load offset.
//
// The image is linked at 0; every word that holds a link-time address is named by an
// R_ARM_RELATIVE entry of .rel.dyn (mkbootimage refuses any other kind and any word
// outside ".data"). image_relocation_base holds the base that the words reflect now
// (0 as linked), so the correction can run again after the image has moved: it adds
// only running base - stored base, then stores the running base.

#include "boot/startup/running_address.h"

	.syntax unified
	.arm

	.section .data.image_relocation_base, "aw", %progbits
	.balign 4
image_relocation_base:
	.word	0

	.section .text.apply_image_relocations, "ax", %progbits

// apply_image_relocations: AAPCS. No arguments, no result. Keeps r4-r11 and sp (uses
// 8 bytes of stack); changes r0-r3, r12, lr and the flags.
	.global apply_image_relocations
	.hidden apply_image_relocations
	.type apply_image_relocations, %function
apply_image_relocations:
	push	{r4, lr}
	running_address r0, __image_start	// running base
	running_address r1, image_relocation_base
	ldr	r2, [r1]
	subs	r2, r0, r2			// delta since the last correction
	beq	2f
	str	r0, [r1]
	running_address r3, __rel_dyn_start
	running_address r12, __rel_dyn_end
1:	cmp	r3, r12
	bhs	2f
	ldr	r1, [r3], #8			// r_offset: link address of the word
	ldr	r4, [r0, r1]
	add	r4, r4, r2
	str	r4, [r0, r1]
	b	1b
2:	pop	{r4, pc}
	.size apply_image_relocations, . - apply_image_relocations


	.section .note.GNU-stack, "", %progbits
