// TPM event logs for host tests: builders of both log formats and of the final-events
// table, and a fake EFI_TCG2_PROTOCOL whose GetEventLog answers per format as scripted.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocols/tcg2.h"

class fake_firmware;

namespace tcg_log {

using bytes = std::vector<uint8_t>;

struct algorithm {
  uint16_t id;
  uint16_t digest_size;
};
inline constexpr algorithm sha1{0x0004, 20};
inline constexpr algorithm sha256{0x000B, 32};
inline constexpr algorithm sha384{0x000C, 48};

// A TCG 1.2 event (TCG_PCR_EVENT): 32-byte header and data_size bytes of data.
bytes tcg12_event(uint32_t pcr, uint32_t type, uint32_t data_size);
// The header event that opens a crypto-agile log, listing the algorithms.
bytes spec_id_event(const std::vector<algorithm>& algorithms);
// A crypto-agile event (TCG_PCR_EVENT2) with one digest per algorithm given (the digest
// bytes a pattern) and data_size bytes of data.
bytes agile_event(uint32_t pcr, uint32_t type, const std::vector<algorithm>& digests, uint32_t data_size);

void put_le16(bytes& out, size_t offset, uint16_t value);
void put_le32(bytes& out, size_t offset, uint32_t value);
void put_le64(bytes& out, size_t offset, uint64_t value);

// A log as the firmware keeps it: events back to back, and where the last one starts.
struct event_log {
  bytes data;
  size_t last_offset = 0;
  event_log& add(const bytes& event);
};

// EFI_TCG2_FINAL_EVENTS_TABLE: Version 1, the count given, then the events.
bytes final_events_table(uint64_t number_of_events, const std::vector<bytes>& events);

}  // namespace tcg_log

// What GetEventLog answers for one format (a format left alone is refused).
struct fake_tcg2_answer {
  EFI_STATUS status = EFI_UNSUPPORTED;
  EFI_PHYSICAL_ADDRESS start = 0;
  EFI_PHYSICAL_ADDRESS last = 0;
};

// Failure injection: "TCG2.GetEventLog".
struct fake_tcg2 {
  fake_tcg2();
  EFI_TCG2_PROTOCOL protocol;  // first: the entry point finds the fake through This
  fake_tcg2_answer tcg_1_2;    // EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2
  fake_tcg2_answer tcg_2;      // EFI_TCG2_EVENT_LOG_FORMAT_TCG_2
  std::vector<uint32_t> formats_asked;

  // Copies the log into firmware memory and answers it for the format.
  void offer(fake_firmware& firmware, uint32_t format, const tcg_log::event_log& log);
  // On a new handle of the firmware, for LocateProtocol to find.
  void install(fake_firmware& firmware);
};
