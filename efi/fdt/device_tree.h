// The device tree handed to the kernel, and the exit from boot services.
#pragma once

#include "efi/firmware.h"
#include "efi/memory/memory_services.h"

// Size of the buffer that holds the new tree (it stays allocated whole for the kernel).
inline constexpr size32 new_tree_buffer_size = 0x200000;

// The firmware's tree from the configuration table, or null; size is written only
// when a tree is returned.
void* find_firmware_device_tree(size32* size);

// Builds the new tree (from source_tree, or empty when it is null), leaves boot
// services and sets the virtual address map unless novamap is set.
// *new_tree is written as soon as its buffer is allocated. *exit_called becomes true
// once ExitBootServices has been called: a failure after that has released nothing and
// leaves the caller only GetMemoryMap and ExitBootServices.
EFI_STATUS install_device_tree_and_exit(EFI_HANDLE image_handle, address32* new_tree, uint64_t initrd_addr,
                                        uint64_t initrd_size, const char* command_line, const void* source_tree,
                                        size32 source_tree_size, bool* exit_called);
