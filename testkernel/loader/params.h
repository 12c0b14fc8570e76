// Parameter block of the test boot loader. The block lies TL_PARAMS_OFFSET bytes above
// the loader's first byte; testkernel/tools/loader_params.py writes it (same numbers).
#pragma once

#define TL_PARAMS_OFFSET 0x1000
#define TL_PARAMS_MAGIC 0x504C544B  // "KTLP"

#define TL_MAGIC 0x00
#define TL_ENTRY 0x04       // address to jump to
#define TL_R0 0x08
#define TL_R1 0x0C
#define TL_R2 0x10
#define TL_CPSR 0x14        // mode and mask bits to enter with (0x1D3 SVC, 0x1DA HYP, 0x10 user)
#define TL_FLAGS 0x18
#define TL_COPY_SOURCE 0x1C // copy COPY_LENGTH bytes from here to COPY_DEST (length 0: none),
#define TL_COPY_DEST 0x20   // after the fill
#define TL_COPY_LENGTH 0x24
#define TL_FILL_START 0x28  // first fill FILL_LENGTH bytes (a multiple of 4) with FILL_WORD
#define TL_FILL_LENGTH 0x2C
#define TL_FILL_WORD 0x30
#define TL_PARAMS_LENGTH 0x34

#define TL_FLAG_ALIGNMENT_CHECK 0x1  // set SCTLR.A (and HSCTLR.A in HYP mode)

// Exit statuses through semihosting when the block is unusable.
#define TL_EXIT_BAD_PARAMS 4
#define TL_EXIT_BAD_MODE 5
