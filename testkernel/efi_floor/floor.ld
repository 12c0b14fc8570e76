/* The floor application: one section at address 0, written out as the flat file. */
ENTRY(floor_entry)
SECTIONS
{
  . = 0;
  .floor : { KEEP(*(.floor)) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) *(.note*) }
}
