// Leaving boot services: the final memory map, the exit callback that writes it into
// the packed tree, and ExitBootServices with one retry for a stale map key.
#pragma once

#include "efi/firmware.h"
#include "efi/memory/memory_services.h"

// Runs between the last memory-map fetch and ExitBootServices; must not allocate,
// free or print. Any status other than EFI_SUCCESS ends the exit attempt.
using exit_callback = EFI_STATUS (*)(const memory_map_request& request, void* context);

// What on_exit_boot_services works on: memory that exists before the exit map is taken.
struct exit_context {
  EFI_MEMORY_DESCRIPTOR* runtime_list;
  uint32_t* runtime_count;
  void* new_tree;
  size32 runtime_capacity;     // bytes of the runtime_list buffer
  bool runtime_list_complete;  // false when the exit map held more runtime regions than fit
};

// Fetches the exit map through request, runs callback and calls ExitBootServices,
// once more after EFI_INVALID_PARAMETER (stale map key). *exit_called becomes true as
// soon as ExitBootServices has been called: from then on, whatever the result, only
// GetMemoryMap and ExitBootServices may be used and the exit map stays allocated.
EFI_STATUS exit_boot_services_with_retry(EFI_HANDLE image_handle, const memory_map_request& request, void* context,
                                         exit_callback callback, bool* exit_called);

// The exit callback for the new tree: assigns the runtime virtual addresses, collects
// the runtime list and fills the memory-map properties of /chosen in place.
// context is an exit_context. Returns EFI_SUCCESS or EFI_LOAD_ERROR.
EFI_STATUS on_exit_boot_services(const memory_map_request& request, void* context);
