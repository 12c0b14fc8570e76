// Names of the code sections whose order the link script fixes (boot/image.ld).
// Shared by the assembly files; the order in the image is the order below.
#pragma once

// boot_entry and its link-time constants, first in ".text" at offset 0x1000.
#define SECTION_START ".text.start"
// Cache-on routines and the entry operations of the cache and MMU control.
#define SECTION_CACHE_ON ".text.cache_on"
// dispatch_by_cpu_id, then cpu_cache_table: the first code of the hand-over block.
#define SECTION_CACHE_DISPATCH ".text.cache_dispatch"
#define SECTION_CACHE_OFF ".text.cache_off"
#define SECTION_CACHE_FLUSH ".text.cache_flush"
// hyp_handover_vectors (32-byte aligned), jump_to_kernel, jump_to_kernel_from_hyp,
// uefi_handover: the end of the hand-over block.
#define SECTION_KERNEL_ENTRY ".text.kernel_entry"
// hyp_trap_vector_table (32-byte aligned) and the HYP-mode stub.
#define SECTION_HYP_STUB ".text.hyp_stub"
// efi_pe_entry, the PE/COFF entry point; anywhere behind the ordered block above.
#define SECTION_EFI_ENTRY ".text.efi_entry"
