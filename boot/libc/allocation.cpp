// malloc, calloc and free exist only because the libraries name them as the fallback
// of their allocators. The image always passes an allocator of its own, so nothing
// calls them; should something do so, it gets no memory.
#include <stddef.h>

extern "C" void* malloc(size_t /*size*/) { return nullptr; }

extern "C" void* calloc(size_t /*count*/, size_t /*size*/) { return nullptr; }

extern "C" void free(void* /*block*/) {}
