// The TPM event-log table: measuring crypto-agile events, and the copy of the
// firmware's log (both formats) with the final-events count.
#include <gtest/gtest.h>

#include <cstring>

#include "efi/firmware_tables/crypto_agile_event.h"
#include "support/tcg2_fake.h"

using namespace tcg_log;

namespace {

firmware_bytes window(const bytes& data, size_t offset = 0) {
  return {data.data() + offset, static_cast<uint32_t>(data.size() - offset)};
}

// ---- crypto_agile_event_size over byte buffers ----

struct measure_case {
  const char* name;
  std::vector<algorithm> log_algorithms;
  bytes event;
  uint32_t expected;
};

bytes with_le32(bytes data, size_t offset, uint32_t value) {
  put_le32(data, offset, value);
  return data;
}

class CryptoAgileEventSize : public testing::TestWithParam<measure_case> {};

TEST_P(CryptoAgileEventSize, MeasuresAgainstTheSpecIdEvent) {
  const measure_case& c = GetParam();
  const bytes first = spec_id_event(c.log_algorithms);
  // Each buffer has exactly its own size, so a read past it is caught.
  EXPECT_EQ(crypto_agile_event_size(window(c.event), window(first)), c.expected);
}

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
  for (uint32_t length : {0u, 11u, 12u, 13u, 46u, 49u, 59u}) {
    EXPECT_EQ(crypto_agile_event_size({event.data(), length}, window(first)), 0u) << length;
  }
  EXPECT_EQ(crypto_agile_event_size({event.data(), 60}, window(first)), 60u);
}

TEST(CryptoAgileEventSize, FirstMatchingAlgorithmGivesTheDigestSize) {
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

TEST_P(NotASpecIdEvent, MakesEveryEventUnmeasurable) {
  bytes first = spec_id_event({sha256});
  first[GetParam().offset] = GetParam().value;
  const bytes event = agile_event(0, 13, {sha256}, 10);
  EXPECT_EQ(crypto_agile_event_size(window(event), window(first)), 0u);
}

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
  EXPECT_EQ(crypto_agile_event_size(window(event), {first.data(), static_cast<uint32_t>(first.size() - 1)}), 0u);
  EXPECT_EQ(crypto_agile_event_size(window(event), {first.data(), 31}), 0u);
}

TEST(CryptoAgileEventSize, SpecIdEventClaimingMoreAlgorithmsThanItHolds) {
  // Two algorithms claimed, room for one in the event's data: the second entry would
  // be read from the bytes behind it.
  bytes first = spec_id_event({sha256});
  put_le32(first, 56, 2);
  first.insert(first.end(), {0x0B, 0x00, 0x20, 0x00});
  const bytes event = agile_event(0, 13, {sha256, sha256}, 10);
  EXPECT_EQ(crypto_agile_event_size(window(event), window(first)), 0u);
}

}  // namespace
