// Layout of the boot image file and of the memory the image uses behind it.
//
// One header for the start-up code (assembly), the image tool and the tests: plain
// #define values that the assembler understands, with typed C++ names and checks below.
#pragma once

// ---- boot_header: 64 bytes at offset 0, little-endian words --------------------------
// Bytes 4D 5A 25 E2: "MZ" for the PE/COFF loader; as an A32 instruction an exclusive OR
// of r5 with a constant. The header holds it twice, so r5 keeps its value.
#define IMAGE_MZ_WORD 0xE2255A4D
#define IMAGE_NOP_WORD 0xE1A00000 /* MOV r0, r0 */
#define IMAGE_NOP_COUNT 6         /* at 0x08-0x1F */
#define IMAGE_BRANCH_OFFSET 0x20  /* A32 branch to boot_entry */
#define IMAGE_MAGIC_OFFSET 0x24
#define IMAGE_MAGIC 0x016F2818
#define IMAGE_START_OFFSET 0x28 /* start address: 0, the image runs where it is loaded */
#define IMAGE_END_OFFSET 0x2C   /* end address: the length of the file */
#define IMAGE_BYTE_ORDER_OFFSET 0x30
#define IMAGE_BYTE_ORDER_FLAG 0x04030201
#define IMAGE_SECOND_MAGIC_OFFSET 0x34
#define IMAGE_SECOND_MAGIC 0x45454545
#define IMAGE_RECORD_POINTER_OFFSET 0x38 /* offset of image_size_record */
#define IMAGE_PE_POINTER_OFFSET 0x3C     /* offset of the PE/COFF header (e_lfanew) */
#define IMAGE_BOOT_HEADER_SIZE 0x40

// ---- PE/COFF header ------------------------------------------------------------------
#define IMAGE_PE_OFFSET 0x40
#define IMAGE_PE_SIGNATURE 0x00004550 /* "PE\0\0" */
#define IMAGE_PE_MACHINE_ARM 0x01C2   /* EFI_IMAGE_MACHINE_ARMTHUMB_MIXED */
#define IMAGE_PE_SECTION_COUNT 2
#define IMAGE_PE_OPTIONAL_HEADER_SIZE 0x90
#define IMAGE_PE_CHARACTERISTICS 0x0306 /* executable, line numbers and debug stripped, 32-bit */
#define IMAGE_PE32_MAGIC 0x010B
#define IMAGE_PE_LINKER_MAJOR 2
#define IMAGE_PE_LINKER_MINOR 0x14
#define IMAGE_PE_IMAGE_MAJOR 1
#define IMAGE_PE_SUBSYSTEM_EFI_APPLICATION 10
#define IMAGE_PE_DIRECTORY_COUNT 6 /* export, import, resource, exception, certificate, relocation */
#define IMAGE_PE_SECTION_TABLE_OFFSET 0xE8
#define IMAGE_PE_SECTION_HEADER_SIZE 40
#define IMAGE_PE_TEXT_CHARACTERISTICS 0x60000020 /* code, execute, read */
#define IMAGE_PE_DATA_CHARACTERISTICS 0xC0000040 /* initialised data, read, write */
#define IMAGE_HEADER_PADDING_OFFSET 0x138        /* two A32 no-ops behind the section table */
#define IMAGE_HEADER_PADDING_WORD 0xE320F000
#define IMAGE_HEADERS_SIZE 0x1000 /* SizeOfHeaders; ".text" starts here */
#define IMAGE_SECTION_ALIGNMENT 0x1000
#define IMAGE_FILE_ALIGNMENT 0x200

// ---- image_size_record ---------------------------------------------------------------
#define IMAGE_RECORD_WORDS 6 /* words 0-5; word 6 (a zero length) ends the list */
#define IMAGE_RECORD_SIZE 28
#define IMAGE_RECORD_TAG 0x5A534C4B
#define IMAGE_RECORD_SIZE_WORD_POINTER 2 /* word index: offset of inflated_size_word */
#define IMAGE_RECORD_PAYLOAD_VALUE 3     /* word index: length of the XZ stream in bytes */
#define IMAGE_RECORD_KERNEL_OFFSET 4     /* word index: kernel address - start of RAM */
#define IMAGE_RECORD_HEAP_SIZE 5         /* word index: size of the decompressor heap */

// ---- memory behind the file and the kernel placement -----------------------------------
#define KERNEL_OFFSET 0x8000              /* kernel address = start of RAM + this */
#define RAM_START_GUESS_MASK 0xF8000000   /* running address rounded down to 128 MiB */
#define BOOT_STACK_SIZE 0x1000            /* below the stack top; the heap starts there */
#define PAGE_DIRECTORY_SIZE 0x4000        /* built by the cache-on routines below the kernel */
#define HEAP_DECODER_HEADROOM 0x10000     /* heap = LZMA2 dictionary + this */
#define HEAP_ALIGNMENT 8                  /* ldrd/strd in the decoder */
#define RELOCATION_COPY_ALIGNMENT 32      /* copy granule: eight registers per load/store */
#define RELOCATION_DESTINATION_ALIGNMENT 256

// ---- processor modes and status bits ---------------------------------------------------
#define PSR_MODE_MASK 0x1F
#define PSR_MODE_SVC 0x13
#define PSR_MODE_HYP 0x1A
#define PSR_SVC_MASKED 0xD3 /* SVC mode with IRQ and FIQ masked, A32 */
#define PSR_A_BIT 0x100
#define SEMIHOSTING_ENTER_SVC 0x17
#define SEMIHOSTING_SVC_A32 0x123456
#define FIRMWARE_MACHINE_TYPE 0xFFFFFFFF /* r1 for the kernel after a firmware boot */
#define DEFERRAL_FLAG 1                  /* bit 0 of r4: caches not turned on yet */

#ifndef __ASSEMBLER__
#include <stdint.h>

namespace image_layout {

inline constexpr uint32_t boot_header_size = IMAGE_BOOT_HEADER_SIZE;
inline constexpr uint32_t pe_offset = IMAGE_PE_OFFSET;
inline constexpr uint32_t headers_size = IMAGE_HEADERS_SIZE;
inline constexpr uint32_t text_start = IMAGE_HEADERS_SIZE;
inline constexpr uint32_t section_alignment = IMAGE_SECTION_ALIGNMENT;
inline constexpr uint32_t file_alignment = IMAGE_FILE_ALIGNMENT;
inline constexpr uint32_t record_size = IMAGE_RECORD_SIZE;
inline constexpr uint32_t kernel_offset = KERNEL_OFFSET;
inline constexpr uint32_t stack_size = BOOT_STACK_SIZE;
inline constexpr uint32_t heap_headroom = HEAP_DECODER_HEADROOM;
inline constexpr uint32_t page_directory_size = PAGE_DIRECTORY_SIZE;

// The COFF file header (20 bytes) and the PE32 optional header follow the signature.
inline constexpr uint32_t coff_header_offset = IMAGE_PE_OFFSET + 4;
inline constexpr uint32_t optional_header_offset = coff_header_offset + 20;

// LZMA2 dictionary limits that the image tool chooses from.
inline constexpr uint32_t min_dictionary = 4 * 1024;
inline constexpr uint32_t max_dictionary = 64 * 1024 * 1024;

static_assert(IMAGE_BRANCH_OFFSET == 8 + 4 * IMAGE_NOP_COUNT, "the no-ops fill 0x08-0x1F");
static_assert(IMAGE_PE_POINTER_OFFSET + 4 == IMAGE_BOOT_HEADER_SIZE);
static_assert(IMAGE_PE_OFFSET == IMAGE_BOOT_HEADER_SIZE, "the PE header follows the boot header");
static_assert(optional_header_offset + IMAGE_PE_OPTIONAL_HEADER_SIZE == IMAGE_PE_SECTION_TABLE_OFFSET);
static_assert(IMAGE_PE_SECTION_TABLE_OFFSET + IMAGE_PE_SECTION_COUNT * IMAGE_PE_SECTION_HEADER_SIZE ==
              IMAGE_HEADER_PADDING_OFFSET);
static_assert(IMAGE_HEADER_PADDING_OFFSET + 8 <= IMAGE_HEADERS_SIZE);
static_assert(IMAGE_RECORD_SIZE == 4 * (IMAGE_RECORD_WORDS + 1), "six words and the end word");
static_assert(IMAGE_HEADERS_SIZE % IMAGE_SECTION_ALIGNMENT == 0);
static_assert(IMAGE_SECTION_ALIGNMENT % IMAGE_FILE_ALIGNMENT == 0);
static_assert(BOOT_STACK_SIZE % HEAP_ALIGNMENT == 0, "an 8-aligned stack base gives an 8-aligned heap");
static_assert(HEAP_DECODER_HEADROOM % HEAP_ALIGNMENT == 0);
static_assert(min_dictionary % HEAP_ALIGNMENT == 0, "every valid dictionary keeps the heap size 8-aligned");
static_assert((KERNEL_OFFSET & DEFERRAL_FLAG) == 0, "bit 0 of the kernel address is free");
static_assert(KERNEL_OFFSET >= PAGE_DIRECTORY_SIZE, "the page directory fits between RAM start and kernel");
static_assert((PSR_SVC_MASKED & PSR_MODE_MASK) == PSR_MODE_SVC);

}  // namespace image_layout
#endif
