// The image's memory and string routines (boot/libc), compiled for the host under
// names of their own.
#pragma once

#include <stddef.h>

extern "C" {
void* test_memcpy(void* destination, const void* source, size_t length);
void* test_memmove(void* destination, const void* source, size_t length);
void* test_memset(void* destination, int value, size_t length);
int test_memcmp(const void* first, const void* second, size_t length);
void* test_memchr(const void* memory, int value, size_t length);
size_t test_strlen(const char* text);
size_t test_strnlen(const char* text, size_t limit);
int test_strcmp(const char* first, const char* second);
int test_strncmp(const char* first, const char* second, size_t limit);
char* test_strstr(const char* text, const char* pattern);
char* test_strrchr(const char* text, int character);
}
