/*
 * Link script of the boot image.
 *
 * The image is linked at address 0 as a static position-independent executable, so a
 * file offset equals the link address and the PE/COFF relative virtual address. The
 * words that hold link-time addresses (GOT slots, absolute words in relocated data)
 * are listed in .rel.dyn as R_ARM_RELATIVE entries; the start-up code adds the load
 * offset to them (apply_image_relocations). mkbootimage links with this script and
 * defines:
 *   __payload_size  length of the XZ stream, which mkbootimage writes at __payload_start
 *   __stack_size    size of the boot stack
 *   __heap_size     size of the decompressor heap (LZMA2 dictionary + decoder state)
 * It writes the boot header, the PE/COFF header, image_size_record, the payload and
 * inflated_size_word into the flat file; this script only reserves their places.
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(boot_entry)

SECTIONS
{
  . = 0;
  __image_start = .;

  /* 0x0000-0x0FFF: boot header and PE/COFF header, written by mkbootimage. */
  . = 0x1000;

  .text : {
    /* boot_entry first, at 0x1000, where the header's branch goes. */
    KEEP(*(.text.start))
    KEEP(*(.text.cache_on))
    /* From the processor dispatch to the end of uefi_handover: one block, which the
       UEFI hand-over cleans as one range before it changes the processor's state. */
    __handover_block_start = .;
    KEEP(*(.text.cache_dispatch))
    KEEP(*(.text.cache_off))
    KEEP(*(.text.cache_flush))
    KEEP(*(.text.kernel_entry))
    __handover_block_end = .;
    /* Behind the re-entry point, so that a relocation carries the HYP vectors along. */
    KEEP(*(.text.hyp_stub))
    KEEP(*(.text.efi_entry))
    *(.text .text.*)
  } =0x0000A0E1 /* A32 no-ops (0xE1A00000); ld writes the fill pattern big-endian */

  /* Directly behind the code: seven words that mkbootimage writes (the record and the
     word that ends the record list). */
  .size_record : ALIGN(4) {
    image_size_record = .;
    LONG(0) LONG(0) LONG(0) LONG(0) LONG(0) LONG(0) LONG(0)
  }

  /* Read-only data: the fix-up list first, read by apply_image_relocations on every
     road (the pattern must also match the linker's own relocation sections, or the
     bounds miss them), then the texts and tables of the code. */
  .rel.dyn : ALIGN(4) {
    __rel_dyn_start = .;
    *(.rel*)
    __rel_dyn_end = .;
  }
  .rodata : {
    *(.rodata .rodata.*)
  }

  /* The XZ stream directly behind the read-only data, then the kernel's length as an
     unaligned little-endian word; both filled in by mkbootimage. */
  .payload (NOLOAD) : ALIGN(1) {
    __payload_start = .;
    . += __payload_size;
    __inflated_size_word = .;
    . += 4;
    __payload_end = .;
  }

  /* Initialised data on the next page: the relocated words first. The file ends at the
     next multiple of 0x200 behind it. */
  . = ALIGN(0x1000);
  .data : {
    __data_start = .;
    *(.got) *(.got.plt)
    *(.data.rel.ro .data.rel.ro.*)
    *(.data.rel .data.rel.*)
    *(.data .data.*)
    . = ALIGN(0x200);
    __data_end = .;
  }

  /* Zero-initialised data from the end of the file, cleared by the start-up code. */
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    . = ALIGN(8);
    __bss_end = .;
  }

  /* The stack below its top and the decompressor heap from the stack top upward. */
  .stack_and_heap (NOLOAD) : ALIGN(8) {
    . += __stack_size;
    __stack_top = .;
    __heap_start = .;
    . += __heap_size;
    __heap_end = .;
  }

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }

  /* Neither a dynamic loader nor an unwinder ever reads these. */
  /DISCARD/ : {
    *(.dynamic) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) *(.interp)
    *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*)
  }
}
