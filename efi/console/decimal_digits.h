// Decimal digits of 64-bit values without 64-bit division: groups of four digits
// (base 10000) from 32-bit sums, quotients by reciprocal multiplication.
#pragma once

#include <stdint.h>

// Writes the four decimal digits of value (below 10000), leading zeros included, into
// the four bytes before end.
void emit_four_digits(char* end, uint32_t value);
// Writes value mod 10000 as four digits before end and returns value / 10000. Exact for
// every value below 1,128,862,041.
uint32_t emit_four_digits_div(char* end, uint32_t value);
// Writes the 20 decimal digits of value, leading zeros included, into the 20 bytes
// before end.
void emit_twenty_digits(char* end, uint64_t value);
