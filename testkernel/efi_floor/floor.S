// The firmware's floor: the smallest EFI application, a PE/COFF file of one code
// section whose only work is to end the emulation through semihosting with the test
// kernel's exit status (42). The benchmark times the firmware starting it against the
// firmware starting the boot image; as it does nothing, its run is the firmware's own
// part of any boot. (Returning to the firmware instead would leave the firmware in its
// boot menu, with no end of the run to time.)
//
// Laid out like the boot image's PE/COFF header: file offsets equal addresses relative
// to the image base, headers in the first 4 KiB, code behind them, no relocations.
#include "boot/image_layout.h"

#define FLOOR_CODE_SIZE IMAGE_FILE_ALIGNMENT
#define FLOOR_IMAGE_SIZE (IMAGE_HEADERS_SIZE + IMAGE_SECTION_ALIGNMENT)
#define SEMIHOSTING_EXIT_EXTENDED 0x20
#define SEMIHOSTING_APPLICATION_EXIT 0x20026
#define FLOOR_EXIT_STATUS 42

    .syntax unified
    .arm
    .section .floor, "ax", %progbits

floor_headers:
    .ascii  "MZ"
    .org    IMAGE_PE_POINTER_OFFSET
    .word   IMAGE_PE_OFFSET                         // e_lfanew
    .org    IMAGE_PE_OFFSET
    .word   IMAGE_PE_SIGNATURE
    // COFF file header
    .short  IMAGE_PE_MACHINE_ARM
    .short  1                                       // NumberOfSections
    .word   0, 0, 0                                 // time stamp, symbol table and count
    .short  IMAGE_PE_OPTIONAL_HEADER_SIZE
    .short  IMAGE_PE_CHARACTERISTICS
    // PE32 optional header
floor_optional_header:
    .short  IMAGE_PE32_MAGIC
    .byte   IMAGE_PE_LINKER_MAJOR, IMAGE_PE_LINKER_MINOR
    .word   FLOOR_CODE_SIZE                         // SizeOfCode
    .word   0, 0                                    // initialised and zero-initialised data
    .word   floor_entry - floor_headers             // AddressOfEntryPoint
    .word   IMAGE_HEADERS_SIZE                      // BaseOfCode
    .word   0                                       // BaseOfData
    .word   0                                       // ImageBase
    .word   IMAGE_SECTION_ALIGNMENT
    .word   IMAGE_FILE_ALIGNMENT
    .short  0, 0, IMAGE_PE_IMAGE_MAJOR, 0, 0, 0     // OS, image and subsystem versions
    .word   0                                       // Win32VersionValue
    .word   FLOOR_IMAGE_SIZE                        // SizeOfImage
    .word   IMAGE_HEADERS_SIZE                      // SizeOfHeaders
    .word   0                                       // CheckSum
    .short  IMAGE_PE_SUBSYSTEM_EFI_APPLICATION
    .short  0                                       // DllCharacteristics
    .word   0, 0, 0, 0                              // stack and heap reserve and commit
    .word   0                                       // LoaderFlags
    .word   IMAGE_PE_DIRECTORY_COUNT                // NumberOfRvaAndSizes, all empty
    .org    floor_optional_header + IMAGE_PE_OPTIONAL_HEADER_SIZE
    // Section table: .text
    .ascii  ".text\0\0\0"
    .word   FLOOR_CODE_SIZE                         // VirtualSize
    .word   IMAGE_HEADERS_SIZE                      // VirtualAddress
    .word   FLOOR_CODE_SIZE                         // SizeOfRawData
    .word   IMAGE_HEADERS_SIZE                      // PointerToRawData
    .word   0, 0                                    // relocations, line numbers
    .short  0, 0
    .word   IMAGE_PE_TEXT_CHARACTERISTICS
    .org    IMAGE_HEADERS_SIZE

// floor_entry: the PE/COFF entry point.
//   in:   r0 = ImageHandle, r1 = SystemTable (both unused)
//   out:  never returns: semihosting SYS_EXIT_EXTENDED ends the emulation with status 42
    .global floor_entry
    .type floor_entry, %function
floor_entry:
    mov     r0, #SEMIHOSTING_EXIT_EXTENDED
    adr     r1, floor_exit_block
    svc     SEMIHOSTING_SVC_A32
1:  b       1b
floor_exit_block:
    .word   SEMIHOSTING_APPLICATION_EXIT, FLOOR_EXIT_STATUS
    .org    IMAGE_HEADERS_SIZE + FLOOR_CODE_SIZE

    .section .note.GNU-stack, "", %progbits
