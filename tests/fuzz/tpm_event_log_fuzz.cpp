// Sizing of crypto-agile TPM events as the event-log copy and the final-events count do
// it: the input is a little-endian u16 length, that many bytes of first event (the
// header event that names the digest sizes) and then events back to back, measured one
// after the other until one cannot be measured. The first event and the events each lie
// in a buffer of exactly their own size, so any read outside the bytes a measurement may
// look at is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "efi/firmware_tables/crypto_agile_event.h"

namespace {

uint8_t* exact_copy(const uint8_t* data, size_t size) {
  auto* copy = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (size != 0) memcpy(copy, data, size);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t first_size = static_cast<size_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  if (first_size > size) first_size = size;

  uint8_t* first = exact_copy(data, first_size);
  const size_t events_size = size - first_size;
  uint8_t* events = exact_copy(data + first_size, events_size);
  const firmware_bytes first_event = {first, static_cast<uint32_t>(first_size)};

  size_t offset = 0;
  while (offset < events_size) {
    const uint32_t remaining = static_cast<uint32_t>(events_size - offset);
    const uint32_t measured = crypto_agile_event_size({events + offset, remaining}, first_event);
    if (measured == 0) break;
    // Header, one algorithm ID at least and EventSize; never past what the window holds.
    if (measured < 18 || measured > remaining) abort();
    offset += measured;
  }

  free(events);
  free(first);
  return 0;
}
