// Byte layouts of the TCG event records that the firmware's logs hold. All fields are
// little-endian and, behind a field of variable length, at any alignment, so they are read
// byte by byte.
#pragma once

#include <stdint.h>

// TCG 1.2 event (TCG_PCR_EVENT): fixed header, then EventSize bytes of data.
namespace tcg_pcr_event {
inline constexpr uint32_t pcr_index = 0;
inline constexpr uint32_t event_type = 4;
inline constexpr uint32_t digest = 8;
inline constexpr uint32_t digest_size = 20;
inline constexpr uint32_t event_size = 28;
inline constexpr uint32_t header_size = 32;
}  // namespace tcg_pcr_event

// Crypto-agile event (TCG_PCR_EVENT2): header, then per digest a u16 algorithm ID and
// the digest bytes, then a u32 EventSize and the event data.
namespace tcg_pcr_event2 {
inline constexpr uint32_t pcr_index = 0;
inline constexpr uint32_t event_type = 4;
inline constexpr uint32_t digest_count = 8;
inline constexpr uint32_t digests = 12;
inline constexpr uint32_t algorithm_id_size = 2;
inline constexpr uint32_t event_size_size = 4;
}  // namespace tcg_pcr_event2

// The first event of a crypto-agile log, in the TCG 1.2 layout; its data names the
// digest algorithms of the log and their sizes.
namespace tcg_spec_id_event {
inline constexpr uint32_t signature = 32;
inline constexpr uint32_t signature_size = 16;
inline constexpr char signature_text[signature_size] = "Spec ID Event03";
inline constexpr uint32_t number_of_algorithms = 56;
inline constexpr uint32_t algorithms = 60;
inline constexpr uint32_t algorithm_entry_size = 4;  // u16 algorithmId, u16 digestSize
}  // namespace tcg_spec_id_event

inline constexpr uint32_t EV_NO_ACTION = 3;

// EFI_TCG2_FINAL_EVENTS_TABLE: Version u64, NumberOfEvents u64, then crypto-agile events.
namespace tcg2_final_events_table {
inline constexpr uint32_t number_of_events = 8;
inline constexpr uint32_t events = 16;
}  // namespace tcg2_final_events_table

inline uint16_t read_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t read_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline uint64_t read_le64(const uint8_t* bytes) {
  return static_cast<uint64_t>(read_le32(bytes)) | static_cast<uint64_t>(read_le32(bytes + 4)) << 32;
}
