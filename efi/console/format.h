// Bounded message formatter: integers, characters, byte and UTF-16 strings.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// Formats into buffer (at most size - 1 bytes and a NUL when size is not 0) and
// returns the length of the complete output, as if the buffer were unlimited.
uint32_t format_string(char* buffer, uint32_t size, const char* format, va_list arguments);
uint32_t format_into(char* buffer, uint32_t size, const char* format, ...);

// Reads a width or precision at *cursor: decimal digits (modulo 2^32), or '*' for the
// next argument. Advances *cursor past what it read; any other character gives 0.
int32_t read_field_number(const char** cursor, va_list* arguments);
