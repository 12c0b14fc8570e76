// Layout of cpu_cache_table, the processor table that the cache and MMU operations walk
// (boot/cache/cpu_cache_table.S), and the constants that the cache routines share with
// the C++ side. Included by assembly and by C++: keep it to #define and, for C++, the
// row record checked against the same numbers.
#pragma once

// One row: five words. A row matches when (MIDR XOR value) AND mask is 0; the three
// operation words are executed in place (a branch to the routine, or a return).
#define CPU_CACHE_ROW_VALUE 0
#define CPU_CACHE_ROW_MASK 4
#define CPU_CACHE_ROW_ON 8
#define CPU_CACHE_ROW_OFF 12
#define CPU_CACHE_ROW_FLUSH 16
#define CPU_CACHE_ROW_SIZE 20
#define CPU_CACHE_ROW_COUNT 19

// The operation word of a row that does nothing: MOV pc, lr (also valid on ARMv4).
#define CPU_CACHE_RETURN_WORD 0xE1A0F00E

// Bit 0 of the kernel-address register r4: the caches have not been turned on yet, so
// the data cache holds nothing that must be written back.
#define CACHE_DEFERRAL_FLAG 1

// The first-level translation table: 4096 one-MiB section descriptors in the 16 KiB
// below the kernel address, 16 KiB aligned.
#define SECTION_TABLE_SIZE 0x4000
#define SECTION_TABLE_ENTRIES 4096
#define SECTION_SHIFT 20
// The cacheable window: 256 MiB from the table's address rounded down to 256 KiB.
#define RAM_WINDOW_ALIGN 0x40000
#define RAM_WINDOW_SIZE 0x10000000

// Section descriptor bits (short-descriptor format, domain 0, AP = full access).
#define SECTION_DESCRIPTOR_BASE 0xC02   // AP = 0b11, section
#define SECTION_ATTRIBUTES_V4 0x1E      // C, B, bit 4 (should-be-one before ARMv6), section
#define SECTION_ATTRIBUTES_V7 0x0E      // C, B, section; bit 4 (execute-never) clear
#define SECTION_OUTSIDE 0xC12           // uncached, unbuffered, bit 4 set

#if defined(__cplusplus)
#include <stddef.h>
#include <stdint.h>

// A row of cpu_cache_table as it lies in the image.
struct CpuCacheRow {
  uint32_t value;
  uint32_t mask;
  uint32_t on;     // A32 instruction: branch to the cache-on routine, or return
  uint32_t off;    // same, for the cache-off routine
  uint32_t flush;  // same, for the clean-and-invalidate routine
};
static_assert(sizeof(CpuCacheRow) == CPU_CACHE_ROW_SIZE);
static_assert(offsetof(CpuCacheRow, value) == CPU_CACHE_ROW_VALUE);
static_assert(offsetof(CpuCacheRow, mask) == CPU_CACHE_ROW_MASK);
static_assert(offsetof(CpuCacheRow, on) == CPU_CACHE_ROW_ON);
static_assert(offsetof(CpuCacheRow, off) == CPU_CACHE_ROW_OFF);
static_assert(offsetof(CpuCacheRow, flush) == CPU_CACHE_ROW_FLUSH);
static_assert(SECTION_TABLE_ENTRIES * 4 == SECTION_TABLE_SIZE);
static_assert((SECTION_DESCRIPTOR_BASE | SECTION_ATTRIBUTES_V4) == 0xC1E);
static_assert((SECTION_DESCRIPTOR_BASE | SECTION_ATTRIBUTES_V7) == 0xC0E);
#endif
