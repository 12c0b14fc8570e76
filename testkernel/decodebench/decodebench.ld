/* The decode benchmark, linked at a fixed address (it runs only there, so liblzma's
   address words need no correction). */
ENTRY(db_entry)
SECTIONS
{
  . = 0x50000000;
  .text : { KEEP(*(.text.entry)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .data.rel.ro*) *(.got .got.*) }
  .bss (NOLOAD) : {
    . = ALIGN(8);
    db_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
    db_bss_end = .;
    . += 0x4000;
    db_stack_top = .;
  }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
ASSERT(db_stack_top <= 0x50400000, "the harness must end below its parameter block")
