/* The test kernel: one position-independent body linked at 0, entry first. It must
   need no relocation (the boot wrapper enters it wherever the kernel address is) and
   has no writable data (its CRC covers every byte of the body). */
ENTRY(tk_entry)
SECTIONS
{
  . = 0;
  .body : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  .data : { *(.data .data.*) *(.bss .bss.* COMMON) }
  .rel.dyn : { *(.rel.dyn) *(.rel.*) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
ASSERT(SIZEOF(.data) == 0, "the test kernel must have no writable data")
ASSERT(SIZEOF(.rel.dyn) == 0, "the test kernel must need no relocation")
