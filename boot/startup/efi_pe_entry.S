// efi_pe_entry: the PE/COFF entry point (AddressOfEntryPoint).
//
// The firmware applies no relocations (the image lists none), so the image corrects
// its relocated words itself before any C++ code runs, then hands over to the EFI stub.

#include "boot/sections.h"

	.syntax unified
	.arm

	.section SECTION_EFI_ENTRY, "ax", %progbits

// efi_pe_entry: UEFI calling convention (AAPCS). In: r0 = ImageHandle, r1 = SystemTable,
// lr = return into the firmware. Out: r0 = the EFI_STATUS of uefi_image_entry, returned
// to the firmware only when the boot fails.
	.global efi_pe_entry
	.type efi_pe_entry, %function
efi_pe_entry:
	push	{r0, r1, r2, lr}
	bl	apply_image_relocations
	pop	{r0, r1, r2, lr}
	b	uefi_image_entry
	.size efi_pe_entry, . - efi_pe_entry

	.section .note.GNU-stack, "", %progbits
