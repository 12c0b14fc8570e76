// Size of a crypto-agile event: header, one algorithm ID and digest per algorithm of
// the log, EventSize and the event data. The digest sizes come from the log's header
// event, which is checked anew on every call.
#include "efi/firmware_tables/crypto_agile_event.h"

#include <string.h>

#include "efi/firmware_tables/tcg_events.h"

namespace {

// Whether bytes [offset, offset + count) lie inside the window; 64-bit so that no sum wraps.
bool covers(firmware_bytes window, uint64_t offset, uint64_t count) { return offset + count <= window.length; }

// The number of algorithms that a header event lists, or 0 when first is no header
// event or its algorithm list does not lie inside its own event data.
uint32_t spec_id_algorithm_count(firmware_bytes first) {
  if (!covers(first, 0, tcg_pcr_event::header_size)) return 0;
  const uint8_t* bytes = first.start;
  if (read_le32(bytes + tcg_pcr_event::pcr_index) != 0) return 0;
  if (read_le32(bytes + tcg_pcr_event::event_type) != EV_NO_ACTION) return 0;
  for (uint32_t i = 0; i < tcg_pcr_event::digest_size; ++i)
    if (bytes[tcg_pcr_event::digest + i] != 0) return 0;

  const uint64_t event_end = uint64_t{tcg_pcr_event::header_size} + read_le32(bytes + tcg_pcr_event::event_size);
  if (event_end > first.length || event_end < tcg_spec_id_event::algorithms) return 0;
  if (memcmp(bytes + tcg_spec_id_event::signature, tcg_spec_id_event::signature_text,
             tcg_spec_id_event::signature_size) != 0)
    return 0;
  const uint32_t count = read_le32(bytes + tcg_spec_id_event::number_of_algorithms);
  const uint64_t list_end =
      tcg_spec_id_event::algorithms + uint64_t{count} * tcg_spec_id_event::algorithm_entry_size;
  if (list_end > event_end) return 0;
  return count;
}

// The digest size that the header event gives for algorithm_id (first in list order),
// or -1 when it lists no such algorithm.
int32_t spec_id_digest_size(firmware_bytes first, uint32_t algorithm_count, uint16_t algorithm_id) {
  const uint8_t* entry = first.start + tcg_spec_id_event::algorithms;
  for (uint32_t i = 0; i < algorithm_count; ++i, entry += tcg_spec_id_event::algorithm_entry_size)
    if (read_le16(entry) == algorithm_id) return read_le16(entry + 2);
  return -1;
}

}  // namespace

uint32_t crypto_agile_event_size(firmware_bytes event, firmware_bytes first_event) {
  if (!covers(event, 0, tcg_pcr_event2::digests)) return 0;
  const uint32_t digest_count = read_le32(event.start + tcg_pcr_event2::digest_count);
  const uint32_t event_type = read_le32(event.start + tcg_pcr_event2::event_type);

  const uint32_t algorithm_count = spec_id_algorithm_count(first_event);
  if (algorithm_count == 0 || digest_count != algorithm_count) return 0;

  uint64_t offset = tcg_pcr_event2::digests;
  for (uint32_t i = 0; i < digest_count; ++i) {
    if (!covers(event, offset, tcg_pcr_event2::algorithm_id_size)) return 0;
    const int32_t digest_size = spec_id_digest_size(first_event, algorithm_count, read_le16(event.start + offset));
    if (digest_size < 0) return 0;
    offset += tcg_pcr_event2::algorithm_id_size + static_cast<uint32_t>(digest_size);
  }

  if (!covers(event, offset, tcg_pcr_event2::event_size_size)) return 0;
  const uint32_t data_size = read_le32(event.start + offset);
  offset += tcg_pcr_event2::event_size_size + uint64_t{data_size};
  if (offset > event.length) return 0;
  if (event_type == 0 && data_size == 0) return 0;
  return static_cast<uint32_t>(offset);
}
