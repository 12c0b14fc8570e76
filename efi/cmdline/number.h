// Unsigned numbers in the command line's option values.
#pragma once

#include <stdint.h>

// Reads digits of the given base from text and returns their value modulo 2^64. Base 0
// picks it from the text: "0x"/"0X" with a hexadecimal digit behind selects 16, another
// leading '0' selects 8 (the '0' is a digit), anything else 10. Base 16 skips a leading
// "0x"/"0X" whatever follows. Only 0-9, A-F and a-f are digits; no white space or sign is
// skipped. Stores the first byte not consumed through end_out unless it is null.
uint64_t parse_unsigned_integer(const char* text, const char** end_out, uint32_t base);
