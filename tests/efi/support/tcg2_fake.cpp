/*
 * Builds TCG event logs byte by byte and serves them through a fake TCG2 protocol. The event
 * builders return single events, event_log::add strings them together and remembers where the last
 * one starts, and offer copies the result into firmware memory and sets the answer for one format.
 * GetEventLog then reports those addresses. install publishes the protocol member itself, so the
 * fake must stay in place while it can be found.
 */
#include "support/tcg2_fake.h"

#include <cstring>
#include <type_traits>

#include "support/fake_firmware.h"
#include "efi/firmware_tables/tcg_events.h"
#include "uefi/guids.h"

namespace tcg_log {

// Writing single bytes fixes the order as little-endian and allows odd offsets, which
// variable-length events produce. The buffer must already be large enough, as in the two functions
// below.
void put_le16(bytes& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}
void put_le32(bytes& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
void put_le64(bytes& out, size_t offset, uint64_t value) {
  put_le32(out, offset, static_cast<uint32_t>(value));
  put_le32(out, offset + 4, static_cast<uint32_t>(value >> 32));
}

namespace {
// Steps by 7 and wraps at 256, so seed 0x51 gives 51, 58, 5F; a reader that is off by a byte sees
// a different value.
void fill_pattern(bytes& out, size_t offset, size_t count, uint8_t seed) {
  for (size_t i = 0; i < count; ++i) out[offset + i] = static_cast<uint8_t>(seed + i * 7);
}
}  // namespace

// Fixed 32-byte header: PCR at 0, type at 4, a 20-byte digest at 8 and the data size at 28, with
// the data after it. The digest is a pattern, not a hash of the data.
bytes tcg12_event(uint32_t pcr, uint32_t type, uint32_t data_size) {
  bytes event(32 + size_t{data_size});
  put_le32(event, 0, pcr);
  put_le32(event, 4, type);
  fill_pattern(event, 8, 20, 0x51);
  put_le32(event, 28, data_size);
  fill_pattern(event, 32, data_size, 0x13);
  return event;
}

bytes spec_id_event(const std::vector<algorithm>& algorithms) {
  // signature, platformClass, version bytes, uintnSize, numberOfAlgorithms, the list,
  // vendorInfoSize 0.
  const uint32_t data_size = 16 + 4 + 4 + 4 + 4 * static_cast<uint32_t>(algorithms.size()) + 1;
  // Zero fill supplies the fields that are not written below, among them the digest, the platform
  // class and the closing vendorInfoSize. Two algorithms give a data_size of 37 and an event of 69
  // bytes.
  bytes event(32 + size_t{data_size}, 0);
  put_le32(event, 0, 0);
  put_le32(event, 4, 3);  // EV_NO_ACTION
  put_le32(event, 28, data_size);
  std::memcpy(&event[32], tcg_spec_id_event::signature_text, tcg_spec_id_event::signature_size);
  event[52] = 0;  // specVersionMinor
  event[53] = 2;  // specVersionMajor
  event[55] = 1;  // uintnSize: 32-bit
  put_le32(event, 56, static_cast<uint32_t>(algorithms.size()));
  // Each entry takes four bytes, so the second algorithm has its id at 64 and its digest size at
  // 66.
  for (size_t i = 0; i < algorithms.size(); ++i) {
    put_le16(event, 60 + 4 * i, algorithms[i].id);
    put_le16(event, 62 + 4 * i, algorithms[i].digest_size);
  }
  return event;
}

// Digests vary in length, so the size is summed first and the loop below must advance by the same
// 2 + digest_size. One 32-byte digest and 10 data bytes make 12 + 34 + 4 + 10 = 60 bytes.
bytes agile_event(uint32_t pcr, uint32_t type, const std::vector<algorithm>& digests, uint32_t data_size) {
  size_t size = 12;
  for (const algorithm& digest : digests) size += 2 + digest.digest_size;
  size += 4 + data_size;
  bytes event(size);
  put_le32(event, 0, pcr);
  put_le32(event, 4, type);
  put_le32(event, 8, static_cast<uint32_t>(digests.size()));
  size_t offset = 12;
  for (const algorithm& digest : digests) {
    put_le16(event, offset, digest.id);
    // Seeded with the low byte of the id, so digests whose ids differ there hold different bytes.
    fill_pattern(event, offset + 2, digest.digest_size, static_cast<uint8_t>(digest.id));
    offset += 2 + digest.digest_size;
  }
  put_le32(event, offset, data_size);
  fill_pattern(event, offset + 4, data_size, 0x29);
  return event;
}

event_log& event_log::add(const bytes& event) {
  // Taken before the insert, so it marks the start of the new event: after events of 69 and 60
  // bytes it is 69, not 129.
  last_offset = data.size();
  data.insert(data.end(), event.begin(), event.end());
  return *this;
}

// The count is written as given and not derived from events, so a test can make the two disagree.
// The 16-byte header holds version 1 at offset 0 and the count at 8.
bytes final_events_table(uint64_t number_of_events, const std::vector<bytes>& events) {
  bytes table(16);
  put_le64(table, 0, 1);
  put_le64(table, 8, number_of_events);
  for (const bytes& event : events) table.insert(table.end(), event.begin(), event.end());
  return table;
}

}  // namespace tcg_log

namespace {

EFI_STATUS EFIAPI fake_get_event_log(EFI_TCG2_PROTOCOL* self, UINT32 format, EFI_PHYSICAL_ADDRESS* location,
                                     EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated) {
  auto* fake = reinterpret_cast<fake_tcg2*>(self);
  // Recorded ahead of enter and the format check, so failed and unknown requests are listed too.
  fake->formats_asked.push_back(format);
  if (auto answer = fake_firmware::current().enter("TCG2.GetEventLog", fake_phase::boot)) return *answer;
  const fake_tcg2_answer* answer = format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2     ? &fake->tcg_2
                                   : format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 ? &fake->tcg_1_2
                                                                                 : nullptr;
  if (answer == nullptr) return EFI_INVALID_PARAMETER;
  // The outputs are written only on success; with another scripted status the caller's variables
  // keep their values.
  if (answer->status == EFI_SUCCESS) {
    *location = answer->start;
    *last_entry = answer->last;
    *truncated = 0;
  }
  return answer->status;
}

void EFIAPI unused_tcg2_service() { fake_firmware::current().report_error("an unmodelled TCG2 service was called"); }

}  // namespace

fake_tcg2::fake_tcg2() : protocol{} {
  static_assert(std::is_standard_layout_v<fake_tcg2>);
  protocol.GetCapability = protocol.HashLogExtendEvent = protocol.SubmitCommand = protocol.GetActivePcrBanks =
      protocol.SetActivePcrBanks = protocol.GetResultOfSetActivePcrBanks = unused_tcg2_service;
  protocol.GetEventLog = fake_get_event_log;
}

// Copies the log as it is now, so events added afterwards are not served until offer is called
// again. Any format other than TCG_2 sets the TCG_1_2 answer.
void fake_tcg2::offer(fake_firmware& firmware, uint32_t format, const tcg_log::event_log& log) {
  const auto start = reinterpret_cast<uintptr_t>(firmware.copy_to_firmware(log.data.data(), log.data.size()));
  fake_tcg2_answer& answer = format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 ? tcg_2 : tcg_1_2;
  // The last entry is an address, not an offset: a log at 0x1000 whose last event starts at 69
  // reports 0x1045.
  answer = {EFI_SUCCESS, start, start + log.last_offset};
}

void fake_tcg2::install(fake_firmware& firmware) {
  firmware.handles.install(firmware.handles.create_handle(), EFI_TCG2_PROTOCOL_GUID, &protocol);
}
