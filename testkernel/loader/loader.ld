/* The test boot loader: position-independent code linked at 0, shorter than the
   offset of its parameter block. */
ENTRY(tl_entry)
SECTIONS
{
  . = 0;
  .body : { KEEP(*(.text.entry)) *(.text .text.*) *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.bss .bss.* COMMON) }
  .rel.dyn : { *(.rel.dyn) *(.rel.*) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
ASSERT(SIZEOF(.body) <= 0x1000, "the loader must end below its parameter block")
ASSERT(SIZEOF(.data) == 0, "the loader has no writable data")
ASSERT(SIZEOF(.rel.dyn) == 0, "the loader must need no relocation")
