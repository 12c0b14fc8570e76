// Assembler macros of the start-up code for reaching link-time places from wherever the
// image runs. Every constant is stored as a distance from the instruction that uses it,
// so it needs no relocation and gives the running address in any copy of the image.
// The constants go into subsection 1 of the current section: behind its code.
#pragma once

#ifdef __ASSEMBLER__
// reg = a link-time constant stored behind the code of the current section.
.macro load_constant reg, value
	ldr	\reg, .Lconstant\@
	.subsection 1
	.balign 4
.Lconstant\@:
	.word	\value
	.subsection 0
.endm

// reg = running address of symbol.
.macro running_address reg, symbol
	ldr	\reg, .Lrunning_address_word\@
.Lrunning_address_pc\@:
	add	\reg, pc, \reg
	.subsection 1
	.balign 4
.Lrunning_address_word\@:
	.word	\symbol - (.Lrunning_address_pc\@ + 8)
	.subsection 0
.endm

// reg = the kernel's length from inflated_size_word, read one byte at a time (the word
// has no alignment). Changes tmp_address and tmp_byte.
.macro load_inflated_size reg, tmp_address, tmp_byte
	running_address \tmp_address, __inflated_size_word
	ldrb	\reg, [\tmp_address]
	ldrb	\tmp_byte, [\tmp_address, #1]
	orr	\reg, \reg, \tmp_byte, lsl #8
	ldrb	\tmp_byte, [\tmp_address, #2]
	orr	\reg, \reg, \tmp_byte, lsl #16
	ldrb	\tmp_byte, [\tmp_address, #3]
	orr	\reg, \reg, \tmp_byte, lsl #24
.endm
#endif
