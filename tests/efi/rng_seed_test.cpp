// The random seed table: fresh bytes from the RNG protocol, the carry-over of an
// earlier stage's seed, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "efi/firmware.h"
#include "efi/firmware_tables/rng_seed.h"
#include "efi/firmware_tables/rng_seed_table.h"
#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"
#include "support/rng_fake.h"

namespace {

using bytes = std::vector<uint8_t>;

const std::string allocation_warning = "EFI stub: WARNING: Failed to allocate memory for RNG seed.\r\n";
const std::string seed_warning = "EFI stub: WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\r\n";
const std::string retaining_warning = "EFI stub: WARNING: Retaining bootloader-supplied seed only";

// Byte i is first + 3 * i modulo 256, so neighbours differ and a copy shifted by a byte does not
// compare equal.
bytes pattern(size_t count, uint8_t first) {
  bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + 3 * i);
  return out;
}

class RngSeedTable : public efi_stub_test {
 protected:
  // A seed record of an earlier boot stage in the firmware's own memory: its size word
  // and as many seed bytes as it holds (up to 600, whatever the size word claims).
  rng_seed_table* install_previous_seed(uint32_t size) {
    // The cap lets a record claim 0xFFFFFFFF bytes without needing them, while 513 bytes, just
    // above the carry limit, are still really there.
    const size_t held = size < 600 ? size : 600;
    auto* seed = static_cast<rng_seed_table*>(fw().memory.firmware_allocate(4 + held, EfiACPIReclaimMemory));
    seed->size = size;
    const bytes bits = pattern(held, 0x90);
    if (held != 0) std::memcpy(seed->bits, bits.data(), held);
    // A copy of the whole record, size word included, taken before the stub runs. Later checks
    // compare the live record with it.
    previous_bytes_ = bytes(reinterpret_cast<uint8_t*>(seed), reinterpret_cast<uint8_t*>(seed) + 4 + held);
    fw().add_configuration_table(KORVA_EFI_RNG_SEED_TABLE_GUID, seed);
    return seed;
  }
  // Reads as many bytes as the snapshot has, so it fits only the record that install_previous_seed
  // made last.
  bytes bytes_of(const rng_seed_table* seed) const {
    const auto* start = reinterpret_cast<const uint8_t*>(seed);
    return bytes(start, start + previous_bytes_.size());
  }
  // Null when the table has no seed entry, which the failure tests rely on when they start without
  // an earlier seed.
  auto* installed() { return static_cast<rng_seed_table*>(fw().configuration_table(KORVA_EFI_RNG_SEED_TABLE_GUID)); }

  fake_rng rng;
  bytes previous_bytes_;
};

// ---- carry-over ----

struct carry_case {
  const char* name;
  bool previous;
  // The size word of the earlier record, which may claim more than the record holds.
  uint32_t previous_size;
  // Seed bytes expected to move into the new record, either the whole earlier seed or none of it.
  uint32_t carried;
};

class RngSeedCarry : public RngSeedTable, public testing::WithParamInterface<carry_case> {};

TEST_P(RngSeedCarry, InstallsFreshBytesAndTheCarriedSeed) {
  const carry_case& c = GetParam();
  rng.install(fw());
  rng_seed_table* previous = c.previous ? install_previous_seed(c.previous_size) : nullptr;
  // Has to be looked up before the install, which uses these bytes up.
  const bytes fresh = rng.upcoming(32);

  ASSERT_EQ(install_rng_seed_table(), EFI_SUCCESS);

  rng_seed_table* seed = installed();
  ASSERT_NE(seed, nullptr);
  // The new record is a block of its own; the earlier one is not extended in place.
  ASSERT_NE(seed, previous);
  const fake_allocation* block = fw().memory.pool_block(seed);
  ASSERT_NE(block, nullptr);
  // ACPI reclaim memory stays intact after the boot services end, so the kernel can still read the
  // seed there.
  EXPECT_EQ(block->type, EfiACPIReclaimMemory);
  EXPECT_EQ(block->pool_size, 4u + 32 + c.carried);

  // The record is a 4-byte size word, 32 fresh bytes, then the carried ones from offset 36. The
  // size word leaves itself out: with 512 carried bytes it says 544 and the block has 548.
  bytes expected(4 + 32 + c.carried);
  const uint32_t size = 32 + c.carried;
  std::memcpy(expected.data(), &size, 4);
  std::memcpy(expected.data() + 4, fresh.data(), 32);
  if (c.carried != 0) std::memcpy(expected.data() + 36, previous_bytes_.data() + 4, c.carried);
  EXPECT_EQ(bytes(reinterpret_cast<uint8_t*>(seed), reinterpret_cast<uint8_t*>(seed) + expected.size()), expected);

  if (previous != nullptr) {
    // Carried bytes are wiped in the earlier record, its size word kept; a record that
    // gave nothing is left as it was. It is never released: it is not the stub's memory.
    bytes previous_after = previous_bytes_;
    std::memset(previous_after.data() + 4, 0, c.carried);
    EXPECT_EQ(bytes_of(previous), previous_after);
  }
  EXPECT_EQ(fw().call_count("FreePool"), 0u);
  EXPECT_EQ(fw().console.text(), "");
  ASSERT_EQ(rng.calls.size(), 1u);
  EXPECT_TRUE(rng.calls[0].raw_algorithm);
  EXPECT_EQ(rng.calls[0].length, 32u);
}

// A seed of 512 bytes is carried whole, and one of 513 is dropped, not shortened. The huge size
// word would overflow a 32-bit sum: 4 + 32 + 0xFFFFFFFF wraps to 35, so the limit has to be
// checked before the size is used.
INSTANTIATE_TEST_SUITE_P(Previous, RngSeedCarry,
                         testing::Values(carry_case{"None", false, 0, 0}, carry_case{"Small", true, 16, 16},
                                         carry_case{"AtTheLimit", true, 512, 512},
                                         carry_case{"AboveTheLimit", true, 513, 0},
                                         carry_case{"Empty", true, 0, 0},
                                         carry_case{"HugeSizeWord", true, 0xFFFFFFFF, 0}),
                         [](const testing::TestParamInfo<carry_case>& info) { return info.param.name; });

TEST_F(RngSeedTable, DefaultAlgorithmWhenRawIsUnsupported) {
  rng.raw_supported = false;
  rng.install(fw());
  const bytes fresh = rng.upcoming(32);
  ASSERT_EQ(install_rng_seed_table(), EFI_SUCCESS);
  // The raw algorithm is tried first, and its refusal leads to one more call with the default
  // algorithm, whose bytes end up in the record.
  ASSERT_EQ(rng.calls.size(), 2u);
  EXPECT_TRUE(rng.calls[0].raw_algorithm);
  EXPECT_TRUE(rng.calls[1].default_algorithm);
  EXPECT_EQ(bytes(installed()->bits, installed()->bits + 32), fresh);
}

// ---- failures ----

struct failure_case {
  const char* name;
  // With null nothing is made to fail, and the outcome comes from the two algorithm flags below.
  const char* service;  // the call that fails, or null
  unsigned nth;         // which of its calls fails
  EFI_STATUS status;
  bool raw_supported;
  bool default_supported;
  std::string message;  // without the retaining warning
  // Requests that reach the RNG. 0 for NoPool shows that the record is allocated before random
  // bytes are drawn.
  size_t rng_calls;
};

// Runs each failure twice, without and with an earlier seed, as the bool says.
class RngSeedFailure : public RngSeedTable, public testing::WithParamInterface<std::tuple<failure_case, bool>> {};

TEST_P(RngSeedFailure, LeavesTheTableAsItWasAndTheFreshSeedWiped) {
  const auto& [c, with_previous] = GetParam();
  rng.raw_supported = c.raw_supported;
  rng.default_supported = c.default_supported;
  rng.install(fw());
  // 100 bytes are within the carry limit, so this seed would have been carried over had the
  // install succeeded.
  rng_seed_table* previous = with_previous ? install_previous_seed(100) : nullptr;
  if (c.service != nullptr) fw().fail_call(c.service, c.nth, c.status);

  // Every record released must have been cleared first.
  std::vector<bytes> released;
  // Copies the block as it is at the moment of release, then frees it through the fake; without
  // that second step the check for leftover allocations would fail.
  fw().hooks.FreePool = [&](void* block) {
    const fake_allocation* a = fw().memory.pool_block(block);
    if (a != nullptr) released.emplace_back(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + a->pool_size);
    return fw().memory.free_pool(block);
  };

  EXPECT_EQ(install_rng_seed_table(), c.status);

  EXPECT_EQ(installed(), previous);
  if (previous != nullptr) {
    // The earlier seed has to be whole after a failure, so it may be wiped only once the new table
    // is installed. InstallFails tests just that, as it fails in the last step.
    EXPECT_EQ(bytes_of(previous), previous_bytes_);
  }
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  for (const bytes& block : released) EXPECT_EQ(block, bytes(block.size(), 0));
  // The retaining warning follows another warning and needs an earlier seed. A missing protocol
  // prints nothing, with or without one.
  EXPECT_EQ(fw().console.text(), c.message + (with_previous && !c.message.empty() ? retaining_warning : ""));
  EXPECT_EQ(rng.calls.size(), c.rng_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RngSeedFailure,
    testing::Combine(
        testing::Values(
            failure_case{"NoProtocol", "LocateProtocol", 1, EFI_NOT_FOUND, true, true, "", 0},
            failure_case{"NoPool", "AllocatePool", 1, EFI_OUT_OF_RESOURCES, true, true, allocation_warning, 0},
            failure_case{"NoAlgorithm", nullptr, 0, EFI_UNSUPPORTED, false, false, seed_warning, 2},
            // Only EFI_UNSUPPORTED earns a second attempt.
            failure_case{"DeviceError", "RNG.GetRNG", 1, EFI_DEVICE_ERROR, true, true, seed_warning, 1},
            failure_case{"DefaultFails", "RNG.GetRNG", 2, EFI_DEVICE_ERROR, false, true, seed_warning, 2},
            failure_case{"InstallFails", "InstallConfigurationTable", 1, EFI_OUT_OF_RESOURCES, true, true,
                         seed_warning, 1}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<failure_case, bool>>& info) {
      // The suffix keeps the two runs of a failure apart, since test names in a suite must be
      // unique.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithPrevious" : "Alone");
    });

TEST_F(RngSeedTable, NoRngProtocolLeavesAnEarlierSeedUntouched) {
  // The fake RNG is not installed here, so the protocol is really absent, where the NoProtocol
  // case makes the lookup fail.
  rng_seed_table* previous = install_previous_seed(64);
  EXPECT_EQ(install_rng_seed_table(), EFI_NOT_FOUND);
  EXPECT_EQ(installed(), previous);
  EXPECT_EQ(bytes_of(previous), previous_bytes_);
  EXPECT_EQ(fw().call_count("AllocatePool"), 0u);
  EXPECT_EQ(fw().console.text(), "");
}

TEST_F(RngSeedTable, QuietHidesTheWarnings) {
  // At this level the seed warning and the retaining warning both stay off the console, while the
  // status is still returned and the memory released.
  stub_settings.log_level = 4;
  rng.install(fw());
  install_previous_seed(8);
  fw().fail_call("RNG.GetRNG", 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(install_rng_seed_table(), EFI_DEVICE_ERROR);
  EXPECT_EQ(fw().console.text(), "");
  EXPECT_TRUE(fw().memory.stub_holds_nothing());
}

}  // namespace
