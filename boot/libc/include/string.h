/* Memory and string routines of the image (boot/libc). */
#ifndef KORVA_LIBC_STRING_H
#define KORVA_LIBC_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* destination, int value, size_t length);
int memcmp(const void* first, const void* second, size_t length);
void* memchr(const void* memory, int value, size_t length);

size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);
/* Both return only -1, 0 or 1. */
int strcmp(const char* first, const char* second);
int strncmp(const char* first, const char* second, size_t limit);
char* strstr(const char* text, const char* pattern);
char* strrchr(const char* text, int character);

#ifdef __cplusplus
}
#endif

#endif
