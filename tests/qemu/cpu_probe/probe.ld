/* The probe is linked at 0 and runs wherever it is loaded: its code reaches everything
   relative to the program counter. Its parameter block lies 0x8000 above its start. */
ENTRY(probe_start)
SECTIONS {
  . = 0;
  .text : {
    *(.text.probe_entry)
    *(.text.cache_on) *(.text.cache_dispatch) *(.text.cache_off) *(.text.cache_flush)
    *(.text.hyp_stub)
    *(.text .text.*)
    *(.rodata .rodata.*)
  }
  .data : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  ASSERT(. <= 0x8000, "the probe must end below its parameter block")
  .got : { *(.got .got.*) }
  ASSERT(SIZEOF(.got) == 0, "the probe must reach everything relative to the program counter")
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) *(.note*) }
}
