// Copies the firmware's TPM event log into a configuration table for the kernel,
// since the TCG2 protocol that reaches the log is gone once boot services end.
//
// The firmware reports where the log starts and where its last event starts, but not
// how long it is: the length is the distance to the last event plus that event's own
// size. Every address and sum is checked against the 32-bit address space, so a log
// that cannot lie there is refused instead of being copied past its record.
#include "efi/firmware_tables/tpm_event_log.h"

#include <string.h>

#include "efi/console/console.h"
#include "efi/firmware.h"
#include "efi/firmware_tables/crypto_agile_event.h"
#include "efi/firmware_tables/event_log_table.h"
#include "efi/firmware_tables/tcg_events.h"
#include "efi/memory/memory_services.h"
#include "uefi/protocols/tcg2.h"

namespace {

constexpr uint64_t address_space_end = uint64_t{1} << 32;

// Where the firmware keeps its log: the first byte and the start of the last event
// (0 for an empty log), as the firmware reports them.
struct event_log_location {
  uint64_t start;
  uint64_t last;
  uint8_t version;
};

bool get_event_log(EFI_TCG2_PROTOCOL* tcg2, uint32_t format, event_log_location* log) {
  EFI_PHYSICAL_ADDRESS start = 0;
  EFI_PHYSICAL_ADDRESS last = 0;
  BOOLEAN truncated = 0;
  if (tcg2->GetEventLog(tcg2, format, &start, &last, &truncated) != EFI_SUCCESS || start == 0) return false;
  log->start = start;
  log->last = last;
  return true;
}

// The bytes from a non-zero address below 4 GiB up to the end of the 32-bit address
// space: the most that a record starting there can span.
firmware_bytes bytes_below_4gib(uint64_t address) {
  return {pointer_to<const uint8_t>(static_cast<address32>(address)),
          static_cast<uint32_t>(address_space_end - address)};
}

// The log's first event lies before its last one, when there is a later one.
firmware_bytes first_event_bytes(const event_log_location& log) {
  if (log.last > log.start)
    return {pointer_to<const uint8_t>(static_cast<address32>(log.start)), static_cast<uint32_t>(log.last - log.start)};
  return bytes_below_4gib(log.start);
}

// The bytes that the copy counts of the last event. False when even its header would
// reach past 4 GiB.
bool measure_last_event(const event_log_location& log, uint64_t* size) {
  const firmware_bytes last_event = bytes_below_4gib(log.last);
  if (log.version == event_log_version_tcg_1_2) {
    if (last_event.length < tcg_pcr_event::header_size) return false;
    *size = uint64_t{tcg_pcr_event::header_size} + read_le32(last_event.start + tcg_pcr_event::event_size);
    return true;
  }
  // A last event that cannot be measured counts 0: the copy ends where it begins.
  *size = crypto_agile_event_size(last_event, first_event_bytes(log));
  return true;
}

// The bytes of log from its start to the end of its last event. False when the log
// does not lie wholly below 4 GiB or its record would not fit a 32-bit size.
bool measure_event_log(const event_log_location& log, uint32_t* size) {
  if (log.start >= address_space_end) return false;
  if (log.last == 0) {
    *size = 0;
    return true;
  }
  if (log.last < log.start || log.last >= address_space_end) return false;
  uint64_t last_size = 0;
  if (!measure_last_event(log, &last_size)) return false;
  const uint64_t total = (log.last - log.start) + last_size;
  if (log.start + total > address_space_end || total > UINT32_MAX - event_log_table_overhead) return false;
  *size = static_cast<uint32_t>(total);
  return true;
}

// Bytes of the events that the final-events table holds now. Counting stops at the
// first event that cannot be measured.
uint32_t final_events_size(firmware_bytes first_event) {
  const auto* table = static_cast<const uint8_t*>(find_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
  if (table == nullptr) return 0;
  // The count's low word, taken as signed: a "negative" count means none.
  const uint64_t number_of_events = read_le64(table + tcg2_final_events_table::number_of_events);
  int32_t remaining = static_cast<int32_t>(static_cast<uint32_t>(number_of_events));
  const uint64_t events = uint64_t{address_of(table)} + tcg2_final_events_table::events;
  uint32_t offset = 0;
  for (; remaining > 0; --remaining) {
    const uint64_t event = events + offset;
    if (event >= address_space_end) break;
    const uint32_t size = crypto_agile_event_size(bytes_below_4gib(event), first_event);
    if (size == 0) break;
    offset += size;
  }
  return offset;
}

}  // namespace

void install_tpm_event_log() {
  EFI_TCG2_PROTOCOL* tcg2 = nullptr;
  // A protocol found without an interface counts as no TPM.
  if (boot_services()->LocateProtocol(&EFI_TCG2_PROTOCOL_GUID, nullptr, reinterpret_cast<void**>(&tcg2)) != EFI_SUCCESS ||
      tcg2 == nullptr)
    return;

  event_log_location log{};
  if (get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &log))
    log.version = event_log_version_crypto_agile;
  else if (get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, &log))
    log.version = event_log_version_tcg_1_2;
  else
    return;

  uint32_t size = 0;
  if (!measure_event_log(log, &size)) {
    log_message(LEVEL_ERROR "ERROR: Event log location or size is invalid\n");
    return;
  }

  const uint32_t record_size = size + event_log_table_overhead;
  void* buffer = nullptr;
  if (boot_services()->AllocatePool(EfiLoaderData, record_size, &buffer) != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
    return;
  }
  const uint32_t final_size =
      log.version == event_log_version_crypto_agile ? final_events_size(first_event_bytes(log)) : 0;

  auto* record = static_cast<event_log_table*>(buffer);
  memset(record, 0, record_size);
  record->size = size;
  record->final_events_preboot_size = final_size;
  record->version = log.version;
  memcpy(record->log, pointer_to<const uint8_t>(static_cast<address32>(log.start)), size);

  if (boot_services()->InstallConfigurationTable(&KORVA_EFI_EVENT_LOG_TABLE_GUID, record) != EFI_SUCCESS)
    boot_services()->FreePool(record);
}
