// Entry points of the boot wrapper that the EFI stub calls, and the image facts it reads.
#pragma once

#include <stdint.h>

extern "C" {

// Adds the load offset to every word of the image that holds a link-time address
// (the R_ARM_RELATIVE entries of the image). Safe to run more than once: it applies
// only the difference between the running address and the address last applied.
// AAPCS: callable from C, keeps r4-r11 and sp. Must run before any library call.
void apply_image_relocations(void);

// Joins the boot wrapper's start-up sequence after boot services have ended: unpacks
// the payload at kernel_address and enters the kernel with r1 = 0xFFFFFFFF and
// r2 = tree_address. Never returns.
[[noreturn]] void uefi_handover(uint32_t kernel_address, uint32_t tree_address, uint32_t tree_size);
}

// Length of the unpacked kernel, as the image's inflated-size word holds it.
uint32_t image_inflated_size();
