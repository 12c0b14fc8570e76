// Building the kernel's device tree in its buffer, ready for the exit callback.
#pragma once

#include "efi/firmware.h"

// Makes a tree in buffer (new_tree_buffer_size bytes) from source_tree, or an empty one
// when it is null: no memory reservations, the /chosen properties, the memory-map
// properties as placeholders of their final widths, packed. Prints the specific
// message of a failure and returns false; the caller reports the failure as a whole.
bool build_new_tree(void* buffer, const void* source_tree, size32 source_tree_size, const char* command_line,
                    uint64_t initrd_addr, uint64_t initrd_size);
