// The TPM event-log record installed for the kernel: a small header followed by the
// firmware's log, byte for byte, and three zero bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint8_t event_log_version_tcg_1_2 = 1;
inline constexpr uint8_t event_log_version_crypto_agile = 2;

struct __attribute__((packed)) event_log_table {
  uint32_t size;                       // bytes of log
  uint32_t final_events_preboot_size;  // bytes of final events counted at copy time
  uint8_t version;                     // event_log_version_*
  uint8_t log[];                       // size bytes, then event_log_table_tail zero bytes
};
static_assert(offsetof(event_log_table, size) == 0);
static_assert(offsetof(event_log_table, final_events_preboot_size) == 4);
static_assert(offsetof(event_log_table, version) == 8);
static_assert(offsetof(event_log_table, log) == 9);
static_assert(sizeof(event_log_table) == 9);

inline constexpr uint32_t event_log_table_tail = 3;
// Bytes of the record around the log: the header and the zero tail.
inline constexpr uint32_t event_log_table_overhead = sizeof(event_log_table) + event_log_table_tail;
static_assert(event_log_table_overhead == 12);
