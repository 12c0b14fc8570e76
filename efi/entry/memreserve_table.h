// The memory-reservation record that the kernel finds as a configuration table. The
// stub installs it empty; the kernel may chain reservations of its own to it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct memreserve_record {
  uint32_t size;   // entries that follow the header: none
  uint32_t count;  // entries in use: none
  uint64_t next;   // physical address of the next record: none
};
static_assert(sizeof(memreserve_record) == 16);
static_assert(offsetof(memreserve_record, count) == 4);
static_assert(offsetof(memreserve_record, next) == 8);

// Installs an empty record under KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID. A failure is
// reported and the boot goes on without it.
void install_memreserve_table();
