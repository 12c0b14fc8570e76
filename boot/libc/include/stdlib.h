/* The image has no general-purpose allocator: these return no memory (boot/libc). */
#ifndef KORVA_LIBC_STDLIB_H
#define KORVA_LIBC_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* block);

#ifdef __cplusplus
}
#endif

#endif
