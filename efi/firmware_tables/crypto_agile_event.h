// Measuring one crypto-agile event of a TPM event log.
#pragma once

#include <stdint.h>

// Firmware memory that may be read: its first byte and how many bytes may follow it.
// The firmware gives no length for its logs, so the caller passes what it knows.
struct firmware_bytes {
  const uint8_t* start;
  uint32_t length;
};

// The size in bytes of the crypto-agile event at event.start, or 0 when it cannot be
// measured: the log's first event (a header event) supplies the digest sizes, and
// neither event may reach past the bytes its window allows.
uint32_t crypto_agile_event_size(firmware_bytes event, firmware_bytes first_event);
