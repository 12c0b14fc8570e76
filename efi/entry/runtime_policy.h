// How the runtime services will be mapped after the exit from boot services.
#pragma once

// Sets runtime_map_one_to_one from the firmware's properties table, and novamap when
// the firmware's runtime properties table does not offer SetVirtualAddressMap
// (novamap is never cleared here).
void choose_runtime_mapping();
