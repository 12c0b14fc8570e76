// The TPM event-log table: measuring crypto-agile events, and the copy of the
// firmware's log (both formats) with the final-events count.
#include <gtest/gtest.h>

#include <cstring>

#include "efi/firmware_tables/crypto_agile_event.h"
#include "support/tcg2_fake.h"

using namespace tcg_log;

namespace {

// The result borrows the vector's bytes, so the vector must outlive it. The offset must not exceed
// the size, or the length wraps.
firmware_bytes window(const bytes& data, size_t offset = 0) {
  return {data.data() + offset, static_cast<uint32_t>(data.size() - offset)};
}

// ---- crypto_agile_event_size over byte buffers ----

struct measure_case {
  const char* name;
  std::vector<algorithm> log_algorithms;
  bytes event;
  // 0 stands for an event that cannot be measured.
  uint32_t expected;
};

// Takes the event by value, so a case can damage a field of a fresh event in place. In an agile
// event the digest count is at offset 8, and with one SHA-256 digest the data size is at 12 + 34 =
// 46.
bytes with_le32(bytes data, size_t offset, uint32_t value) {
  put_le32(data, offset, value);
  return data;
}

// The plain TEST cases below use the same name without clashing, because the instantiated ones are
// registered under the prefix "Events/".
class CryptoAgileEventSize : public testing::TestWithParam<measure_case> {};

TEST_P(CryptoAgileEventSize, MeasuresAgainstTheSpecIdEvent) {
  const measure_case& c = GetParam();
  const bytes first = spec_id_event(c.log_algorithms);
  // Each buffer has exactly its own size, so a read past it is caught.
  EXPECT_EQ(crypto_agile_event_size(window(c.event), window(first)), c.expected);
}

// A digest takes 2 bytes of id and its own size: 22 for SHA-1, 34 for SHA-256. Type zero is
// refused only together with a data size of zero; either one alone is measured. HugeEventSize
// guards against 32-bit wrapping: 50 + 0xFFFFFFF0 wraps to 34, which would seem to fit in the 60
// bytes present.
INSTANTIATE_TEST_SUITE_P(
    Events, CryptoAgileEventSize,
    testing::Values(
        // One algorithm of 32 digest bytes, one digest, 10 bytes of data: 12 + 2 + 32 + 4 + 10.
        measure_case{"OneSha256Digest", {sha256}, agile_event(0, 13, {sha256}, 10), 60},
        measure_case{"TwoAlgorithms", {sha1, sha256}, agile_event(4, 13, {sha1, sha256}, 7), 12 + 22 + 34 + 4 + 7},
        measure_case{"DigestsInAnotherOrder", {sha1, sha256}, agile_event(4, 13, {sha256, sha1}, 0),
                     12 + 34 + 22 + 4},
        measure_case{"AlgorithmNotListed", {sha256}, agile_event(0, 13, {sha384}, 10), 0},
        measure_case{"FewerDigestsThanAlgorithms", {sha1, sha256}, agile_event(0, 13, {sha256}, 10), 0},
        measure_case{"MoreDigestsThanAlgorithms", {sha256}, agile_event(0, 13, {sha256, sha256}, 10), 0},
        measure_case{"LogWithoutAlgorithms", {}, agile_event(0, 13, {}, 10), 0},
        measure_case{"TypeZeroWithoutData", {sha256}, agile_event(0, 0, {sha256}, 0), 0},
        measure_case{"TypeZeroWithData", {sha256}, agile_event(0, 0, {sha256}, 1), 12 + 34 + 4 + 1},
        measure_case{"OtherTypeWithoutData", {sha256}, agile_event(0, 1, {sha256}, 0), 12 + 34 + 4},
        // The event claims more data than its bytes hold.
        measure_case{"DataPastTheEnd", {sha256}, with_le32(agile_event(0, 13, {sha256}, 10), 12 + 34, 11), 0},
        measure_case{"HugeEventSize", {sha256}, with_le32(agile_event(0, 13, {sha256}, 10), 12 + 34, 0xFFFFFFF0), 0},
        measure_case{"HugeDigestCount", {sha256}, with_le32(agile_event(0, 13, {sha256}, 10), 8, 0xFFFFFFFF), 0},
        measure_case{"HeaderOnly", {sha256}, bytes(12, 0), 0}),
    [](const testing::TestParamInfo<measure_case>& info) { return info.param.name; });

TEST(CryptoAgileEventSize, EventCutShortByItsWindowCannotBeMeasured) {
  const bytes first = spec_id_event({sha256});
  const bytes event = agile_event(0, 13, {sha256}, 10);
  // The cuts fall at the edges of the fields: 11 is one byte short of the fixed header, 13 is
  // inside the algorithm id, 46 is just before the data size, 49 is inside it, and 59 lacks the
  // last data byte. The buffer holds all 60 bytes here, so only the result shows whether the
  // window was respected.
  for (uint32_t length : {0u, 11u, 12u, 13u, 46u, 49u, 59u}) {
    EXPECT_EQ(crypto_agile_event_size({event.data(), length}, window(first)), 0u) << length;
  }
  EXPECT_EQ(crypto_agile_event_size({event.data(), 60}, window(first)), 60u);
}

TEST(CryptoAgileEventSize, FirstMatchingAlgorithmGivesTheDigestSize) {
  // The same id is listed with 32 and then with 20 bytes. Two entries call for two digests in the
  // event, since the counts have to agree. Taking the second entry would step 22 bytes instead of
  // 34 and miss the next digest.
  const bytes first = spec_id_event({{0x000B, 32}, {0x000B, 20}});
  const bytes event = agile_event(0, 13, {sha256, sha256}, 0);
  EXPECT_EQ(crypto_agile_event_size(window(event), window(first)), 12u + 2 * 34 + 4);
}

struct spec_id_fault {
  const char* name;
  size_t offset;
  uint8_t value;
};

class NotASpecIdEvent : public testing::TestWithParam<spec_id_fault> {};

// The event itself is sound and measures 60 against an undamaged header event, so the 0 comes from
// the one changed byte.
TEST_P(NotASpecIdEvent, MakesEveryEventUnmeasurable) {
  bytes first = spec_id_event({sha256});
  first[GetParam().offset] = GetParam().value;
  const bytes event = agile_event(0, 13, {sha256}, 10);
  EXPECT_EQ(crypto_agile_event_size(window(event), window(first)), 0u);
}

// The offsets follow the header event's layout: PCR index at 0, type at 4, a 20-byte digest at 8,
// EventSize at 28 and the 16-byte signature at 32. An EventSize of 28 ends the data at offset 60,
// right behind the algorithm count at 56.
INSTANTIATE_TEST_SUITE_P(Faults, NotASpecIdEvent,
                         testing::Values(spec_id_fault{"PcrIndexNotZero", 0, 1},
                                         spec_id_fault{"TypeNotNoAction", 4, 4},
                                         spec_id_fault{"DigestNotZero", 8 + 19, 1},
                                         spec_id_fault{"OtherSignature", 32 + 13, '2'},
                                         spec_id_fault{"SignatureWithoutNul", 32 + 15, ' '},
                                         // EventSize 28: the algorithm list lies outside the event's data.
                                         spec_id_fault{"ListPastItsEvent", 28, 28}),
                         [](const testing::TestParamInfo<spec_id_fault>& info) { return info.param.name; });

TEST(CryptoAgileEventSize, SpecIdEventCutShortByItsWindowIsRefused) {
  const bytes first = spec_id_event({sha256});
  const bytes event = agile_event(0, 13, {sha256}, 10);
  // One missing byte at the end is enough for a refusal, as the claimed data must lie wholly
  // inside the window. The next check stops one byte short of the 32-byte header.
  EXPECT_EQ(crypto_agile_event_size(window(event), {first.data(), static_cast<uint32_t>(first.size() - 1)}), 0u);
  EXPECT_EQ(crypto_agile_event_size(window(event), {first.data(), 31}), 0u);
}

TEST(CryptoAgileEventSize, SpecIdEventClaimingMoreAlgorithmsThanItHolds) {
  // Two algorithms claimed, room for one in the event's data: the second entry would
  // be read from the bytes behind it.
  bytes first = spec_id_event({sha256});
  put_le32(first, 56, 2);
  // These bytes widen the window but not EventSize, so the window alone would allow a second
  // entry. The event has two digests to match the claimed count, and the first entry gives the
  // size of both: without the check against EventSize the answer would be 12 + 68 + 4 + 10 = 94.
  first.insert(first.end(), {0x0B, 0x00, 0x20, 0x00});
  const bytes event = agile_event(0, 13, {sha256, sha256}, 10);
  EXPECT_EQ(crypto_agile_event_size(window(event), window(first)), 0u);
}

}  // namespace

// ---- install_tpm_event_log against the fake firmware ----

#include "efi/firmware.h"
#include "efi/firmware_tables/event_log_table.h"
#include "efi/firmware_tables/tpm_event_log.h"
#include "support/efi_stub_test.h"

namespace {

// Tests compare these with the whole console text, so an additional message fails them too.
const std::string allocation_error = "EFI stub: ERROR: Unable to allocate memory for event log\r\n";
const std::string invalid_log_error = "EFI stub: ERROR: Event log location or size is invalid\r\n";

// The log of the size example: a first event of 500 bytes, then one with 20 bytes of data.
event_log tcg12_log_552() {
  event_log log;
  log.add(tcg12_event(0, 8, 500 - 32)).add(tcg12_event(4, 13, 20));
  return log;
}

// A crypto-agile log: the header event, an ordinary event, and last the given one.
event_log agile_log(const bytes& last_event, const std::vector<algorithm>& algorithms = {sha256}) {
  event_log log;
  // The middle event carries the header's algorithms, so only the last event decides how a test
  // turns out.
  log.add(spec_id_event(algorithms)).add(agile_event(0, 13, algorithms, 24)).add(last_event);
  return log;
}

// A test installs the fake TCG2 protocol, offers a log or scripts an answer, and then runs
// install_tpm_event_log, which must find all of it in place.
class TpmEventLog : public efi_stub_test {
 protected:
  event_log_table* installed() {
    return static_cast<event_log_table*>(fw().configuration_table(KORVA_EFI_EVENT_LOG_TABLE_GUID));
  }
  // Checks the whole record: header, the log's first size bytes and the zero tail.
  void expect_record(uint32_t size, uint32_t final_size, uint8_t version, const bytes& log) {
    event_log_table* record = installed();
    ASSERT_NE(record, nullptr);
    const fake_allocation* block = fw().memory.pool_block(record);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, EfiLoaderData);
    // The log starts at byte 9, behind two 32-bit sizes and the version byte, which leaves 3 zero
    // bytes at the end. For 552 bytes of log the block has 564, with the tail at 561 to 563. This
    // is an ASSERT because the comparison below reads the full length.
    ASSERT_EQ(block->pool_size, size + 12u);
    bytes expected(size + 12, 0);
    put_le32(expected, 0, size);
    put_le32(expected, 4, final_size);
    expected[8] = version;
    // An empty log may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(expected.data() + 9, log.data(), size);
    const auto* start = reinterpret_cast<const uint8_t*>(record);
    EXPECT_EQ(bytes(start, start + size + 12), expected);
  }
  void install_final_events(const bytes& table) {
    fw().add_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, fw().copy_to_firmware(table.data(), table.size()));
  }
  // Also checks for leaks: a record that was allocated but not installed must have been freed.
  void expect_nothing_installed() {
    EXPECT_EQ(installed(), nullptr);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  }

  // Invisible to the code under test until a test calls install.
  fake_tcg2 tcg2;
};

TEST_F(TpmEventLog, WithoutTcg2NothingHappens) {
  install_tpm_event_log();
  expect_nothing_installed();
  EXPECT_EQ(fw().call_count("AllocatePool"), 0u);
  EXPECT_EQ(fw().console.text(), "");
}

TEST_F(TpmEventLog, Tcg12LogSizedFromItsLastEvent) {
  tcg2.install(fw());
  const event_log log = tcg12_log_552();
  ASSERT_EQ(log.last_offset, 500u);
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log);
  // A final-events table counts only for the crypto-agile format.
  install_final_events(final_events_table(1, {agile_event(0, 13, {sha256}, 10)}));

  install_tpm_event_log();

  expect_record(552, 0, 1, log.data);
  // The crypto-agile format is asked for first; TCG 1.2 follows because the fake refuses a format
  // that was not offered.
  EXPECT_EQ(tcg2.formats_asked, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(fw().console.text(), "");
}

TEST_F(TpmEventLog, CryptoAgileStartAtZeroFallsBackToTcg12) {
  tcg2.install(fw());
  // Success with a start of zero means that there is no log, and leads to the same fallback as a
  // refusal.
  tcg2.tcg_2 = {EFI_SUCCESS, 0, 0};
  const event_log log = tcg12_log_552();
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log);
  install_tpm_event_log();
  expect_record(552, 0, 1, log.data);
}

TEST_F(TpmEventLog, NeitherFormatGivesNoTable) {
  tcg2.install(fw());
  tcg2.tcg_1_2 = {EFI_SUCCESS, 0, 0};
  install_tpm_event_log();
  expect_nothing_installed();
  EXPECT_EQ(tcg2.formats_asked, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(fw().console.text(), "");
}

struct agile_case {
  const char* name;
  bytes last_event;
  uint32_t last_event_size;  // what the copy counts of it
};

// TpmEventLog already brings testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TpmCryptoAgileLog : public TpmEventLog, public testing::WithParamInterface<agile_case> {};

TEST_P(TpmCryptoAgileLog, CopiesUpToTheEndOfTheLastMeasurableEvent) {
  const agile_case& c = GetParam();
  tcg2.install(fw());
  const event_log log = agile_log(c.last_event);
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log);
  install_tpm_event_log();
  // An unmeasurable last event adds 0, so the record then ends at last_offset.
  expect_record(static_cast<uint32_t>(log.last_offset) + c.last_event_size, 0, 2, log.data);
  EXPECT_EQ(tcg2.formats_asked, (std::vector<uint32_t>{2}));
  EXPECT_EQ(fw().console.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    LastEvents, TpmCryptoAgileLog,
    testing::Values(agile_case{"Measurable", agile_event(0, 13, {sha256}, 10), 60},
                    // These cannot be measured: the copy ends where they begin.
                    agile_case{"UnlistedAlgorithm", agile_event(0, 13, {sha384}, 10), 0},
                    agile_case{"TypeZeroWithoutData", agile_event(0, 0, {sha256}, 0), 0},
                    agile_case{"DigestCountDiffers", agile_event(0, 13, {sha256, sha256}, 10), 0}),
    [](const testing::TestParamInfo<agile_case>& info) { return info.param.name; });

TEST_F(TpmEventLog, CryptoAgileLogWithoutLastEventIsEmpty) {
  tcg2.install(fw());
  event_log log = agile_log(agile_event(0, 13, {sha256}, 10));
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log);
  // Must follow offer, which fills in the answer. A zero last event with a valid start still
  // installs a record, of size 0, whereas a zero start means no log.
  tcg2.tcg_2.last = 0;
  install_tpm_event_log();
  expect_record(0, 0, 2, {});
}

struct final_events_case {
  const char* name;
  uint64_t number_of_events;
  std::vector<bytes> events;
  uint32_t counted;
};

class TpmFinalEvents : public TpmEventLog, public testing::WithParamInterface<final_events_case> {};

// The main log is the same in each case and is copied whole, so only the final-events size varies.
TEST_P(TpmFinalEvents, CountsTheBytesOfMeasurableEventsInOrder) {
  const final_events_case& c = GetParam();
  tcg2.install(fw());
  const event_log log = agile_log(agile_event(0, 13, {sha256}, 10));
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log);
  install_final_events(final_events_table(c.number_of_events, c.events));
  install_tpm_event_log();
  expect_record(static_cast<uint32_t>(log.data.size()), c.counted, 2, log.data);
}

const bytes final_a = agile_event(1, 13, {sha256}, 10);   // 60 bytes
const bytes final_b = agile_event(2, 13, {sha256}, 100);  // 150 bytes
// agile_log lists only SHA-256 by default, so this SHA-1 digest has no known size.
const bytes final_unmeasurable = agile_event(3, 13, {sha1}, 10);

// The table's 64-bit count is taken as a signed 32-bit number: 0x100000000 becomes 0 and
// 0x80000000 becomes negative, and both count nothing. In SecondUnmeasurable the 150 bytes of
// final_b are left out although they are sound, because nothing behind an unmeasurable event can
// be located.
INSTANTIATE_TEST_SUITE_P(
    Tables, TpmFinalEvents,
    testing::Values(final_events_case{"None", 0, {}, 0}, final_events_case{"One", 1, {final_a}, 60},
                    final_events_case{"Two", 2, {final_a, final_b}, 210},
                    final_events_case{"CountBelowTheEvents", 1, {final_a, final_b}, 60},
                    final_events_case{"SecondUnmeasurable", 3, {final_a, final_unmeasurable, final_b}, 60},
                    final_events_case{"LowWordZero", 0x100000000ull, {final_a}, 0},
                    final_events_case{"LowWordNegative", 0x80000000ull, {final_a}, 0},
                    // Counting stops at the first event that cannot be measured instead of
                    // measuring it again for every remaining count.
                    final_events_case{"HugeCountStopsAtTheEnd", 0x7FFFFFFF, {final_a, final_b, bytes(16, 0)}, 210}),
    [](const testing::TestParamInfo<final_events_case>& info) { return info.param.name; });

TEST_F(TpmEventLog, AllocationFailureIsReported) {
  tcg2.install(fw());
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, agile_log(agile_event(0, 13, {sha256}, 10)));
  fw().fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
  install_tpm_event_log();
  expect_nothing_installed();
  EXPECT_EQ(fw().console.text(), allocation_error);
}

TEST_F(TpmEventLog, InstallationFailureFreesTheRecordSilently) {
  tcg2.install(fw());
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, tcg12_log_552());
  fw().fail_call("InstallConfigurationTable", 1, EFI_OUT_OF_RESOURCES);
  install_tpm_event_log();
  expect_nothing_installed();
  // The record had been allocated by the time the installation failed, so exactly one FreePool has
  // to follow.
  EXPECT_EQ(fw().call_count("FreePool"), 1u);
  EXPECT_EQ(fw().console.text(), "");
}

// Logs that cannot lie below 4 GiB, or whose record size would wrap, are refused
// before anything is allocated or read past what the firmware gave.
struct refused_case {
  const char* name;
  uint32_t format;
  int64_t start;  // from the arena's log copy; a negative value is taken as an absolute address
  int64_t last;
};

class TpmRefusedLog : public TpmEventLog, public testing::WithParamInterface<refused_case> {};

TEST_P(TpmRefusedLog, IsReportedAndNotCopied) {
  const refused_case& c = GetParam();
  tcg2.install(fw());
  // A log whose last event, 16 bytes in, claims nearly 4 GiB of data.
  event_log log;
  // Offset 28 is the TCG 1.2 data size. Header and data make 32 + 0xFFFFFFE0, which is 0 in 32
  // bits, so a wrapped sum would pass for a log of just 16 bytes.
  log.add(bytes(16, 0)).add(with_le32(tcg12_event(0, 13, 0), 28, 0xFFFFFFE0));
  const bytes agile_huge = with_le32(agile_event(0, 13, {sha256}, 0), 12 + 34, 0xFFFFFF00);
  if (c.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) log = agile_log(agile_huge);
  tcg2.offer(fw(), c.format, log);
  fake_tcg2_answer& answer = c.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 ? tcg2.tcg_2 : tcg2.tcg_1_2;
  // Read before the answer is overwritten below, since place needs the address of the log's copy.
  const uint64_t base = answer.start;
  auto place = [base](int64_t at) { return at < 0 ? static_cast<uint64_t>(-at) : base + static_cast<uint64_t>(at); };
  // A case with both values zero keeps the answer that offer made.
  if (c.start != 0 || c.last != 0) answer = {EFI_SUCCESS, place(c.start), place(c.last)};

  install_tpm_event_log();

  expect_nothing_installed();
  EXPECT_EQ(fw().call_count("AllocatePool"), 0u);
  EXPECT_EQ(fw().console.text(), invalid_log_error);
}

// StartAbove4GiB keeps its two addresses 16 bytes apart, so only their position is at fault. In
// LastHeaderPast4GiB the address fits in 32 bits but the header does not: 0xFFFFFFF0 + 32 is
// 0x100000010.
INSTANTIATE_TEST_SUITE_P(
    Logs, TpmRefusedLog,
    testing::Values(
        // As offered: the last event's size makes the record's size wrap.
        refused_case{"Tcg12SizeWraps", EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, 0, 0},
        refused_case{"LastBeforeStart", EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, 16, 0},
        refused_case{"StartAbove4GiB", EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, -0x100001000ll, -0x100001010ll},
        refused_case{"LastAbove4GiB", EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, 0, -0x100000010ll},
        refused_case{"LastHeaderPast4GiB", EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, 0, -0xFFFFFFF0ll},
        refused_case{"EmptyLogAbove4GiB", EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, -0x100001000ll, 0}),
    [](const testing::TestParamInfo<refused_case>& info) { return info.param.name; });

TEST_F(TpmEventLog, CryptoAgileEventReachingPast4GiBIsNotCounted) {
  // The last event claims more data than the address space holds behind it: it cannot be
  // measured, so the copy ends where it begins.
  tcg2.install(fw());
  // The claimed size is 50 + 0xFFFFFF00 = 0xFFFFFF32, which does not wrap by itself; added to a
  // start above 0xCE it passes 4 GiB. Unlike an oversized TCG 1.2 event, which refuses the whole
  // log, this one costs only itself.
  const event_log log = agile_log(with_le32(agile_event(0, 13, {sha256}, 0), 12 + 34, 0xFFFFFF00));
  tcg2.offer(fw(), EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log);
  install_tpm_event_log();
  expect_record(static_cast<uint32_t>(log.last_offset), 0, 2, log.data);
}

}  // namespace
