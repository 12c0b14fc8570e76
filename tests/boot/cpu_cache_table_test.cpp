// Checks the assembled processor table against the rows the boot wrapper must have, and
// that the MIDR of every emulated processor (and a few made-up ones) finds its row.
#include <gtest/gtest.h>

#include <string>

#include "boot/cpu_cache_table.h"
#include "support/arm_elf.h"

namespace {

// The ARM object that holds cpu_cache_table (built by the ARM part of the build).
std::string table_object_path() {
  return std::string(KORVA_ARM_DIR) + "/boot/CMakeFiles/korva_boot.dir/cache/cpu_cache_table.S.obj";
}

constexpr const char* nothing = "";

struct ExpectedRow {
  uint32_t value, mask;
  const char* on;
  const char* off;
  const char* flush;
};

// The table the boot wrapper must carry, in order; "" is a row word that just returns.
constexpr ExpectedRow expected_rows[CPU_CACHE_ROW_COUNT] = {
    {0x41000000, 0xFF00F000, nothing, nothing, nothing},
    {0x41007000, 0xFFF8FE00, nothing, nothing, nothing},
    {0x41807200, 0xFFFFFF00, "caches_on_mmu_v4", "caches_off_mmu_v4", nothing},
    {0x41007400, 0xFF00FF00, "caches_on_mpu_v3", "caches_off_mpu_v3", "flush_mpu_v3"},
    {0x41009400, 0xFF00FF00, "caches_on_mpu_v4", "caches_off_mpu_v4", "flush_mpu_v4"},
    {0x41069260, 0xFF0FFFF0, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v5_test_clean"},
    {0x00007000, 0x0000F000, nothing, nothing, nothing},
    {0x4401A100, 0xFFFFFFE0, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v4_by_reading"},
    {0x6901B110, 0xFFFFFFF0, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v4_by_reading"},
    {0x56056900, 0xFFFFFF00, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v4_by_reading"},
    {0x56158000, 0xFFFFF000, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v5_test_clean"},
    {0x56050000, 0xFF0F0000, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v5_test_clean"},
    {0x66015261, 0xFF01FFF1, "caches_on_mmu_v4_invalidating", "caches_off_mmu_v4", "flush_whole_dcache"},
    {0x00020000, 0x000F0000, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v4_by_reading"},
    {0x00050000, 0x000F0000, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v4_by_reading"},
    {0x00060000, 0x000F0000, "caches_on_mmu_v4", "caches_off_mmu_v4", "flush_v5_test_clean"},
    {0x0007B000, 0x000FF000, "caches_on_mmu_v6", "caches_off_mmu_v4", "flush_v6"},
    {0x000F0000, 0x000F0000, "caches_on_mmu_v7", "caches_off_mmu_v7", "flush_v7"},
    {0x00000000, 0x00000000, nothing, nothing, nothing},
};

class CpuCacheTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(elf_.ok()) << "cannot read " << table_object_path();
    auto table = elf_.symbol("cpu_cache_table");
    ASSERT_TRUE(table.has_value()) << "no cpu_cache_table symbol";
    table_ = *table;
  }

  uint32_t word(unsigned row, unsigned field) const { return elf_.word_at(table_, row * CPU_CACHE_ROW_SIZE + field); }

  // What the row word does: the routine it branches to, or "" when it returns at once.
  std::string operation(unsigned row, unsigned field) const {
    if (word(row, field) == CPU_CACHE_RETURN_WORD) return nothing;
    const std::string target = elf_.branch_target(table_, row * CPU_CACHE_ROW_SIZE + field);
    return target.empty() ? "<unknown word>" : target;
  }

  // The 1-based number of the first row that the MIDR matches, as the dispatcher walks.
  unsigned row_for(uint32_t midr) const {
    for (unsigned row = 0; row < CPU_CACHE_ROW_COUNT; ++row) {
      if (((midr ^ word(row, CPU_CACHE_ROW_VALUE)) & word(row, CPU_CACHE_ROW_MASK)) == 0) return row + 1;
    }
    return 0;
  }

  ArmElf elf_{table_object_path()};
  ArmElf::Symbol table_;
};

TEST_F(CpuCacheTable, EveryRowHoldsItsMatchAndRoutines) {
  for (unsigned row = 0; row < CPU_CACHE_ROW_COUNT; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const ExpectedRow& want = expected_rows[row];
    EXPECT_EQ(word(row, CPU_CACHE_ROW_VALUE), want.value);
    EXPECT_EQ(word(row, CPU_CACHE_ROW_MASK), want.mask);
    EXPECT_EQ(operation(row, CPU_CACHE_ROW_ON), want.on);
    EXPECT_EQ(operation(row, CPU_CACHE_ROW_OFF), want.off);
    EXPECT_EQ(operation(row, CPU_CACHE_ROW_FLUSH), want.flush);
  }
}

TEST_F(CpuCacheTable, ProcessorsFindTheirRows) {
  struct Processor {
    const char* name;
    uint32_t midr;
    unsigned row;
  };
  const Processor processors[] = {
      // the emulated models
      {"cortex-a15", 0x414FC0F0, 18},  {"cortex-a7", 0x410FC075, 18},   {"cortex-a9", 0x410FC090, 18},
      {"cortex-a8", 0x410FC080, 18},   {"cortex-r5", 0x411FC153, 18},   {"arm1176", 0x410FB767, 18},
      {"arm11mpcore", 0x410FB022, 18}, {"arm1136", 0x4117B363, 17},     {"arm1136-r2", 0x4107B362, 17},
      {"arm1026", 0x4106A262, 16},     {"arm926", 0x41069265, 6},       {"arm946", 0x41059461, 5},
      {"pxa270", 0x69054110, 15},      {"pxa250", 0x69052100, 15},      {"ti925t", 0x54029252, 14},
      {"sa1100", 0x4401A11B, 8},       {"sa1110", 0x6901B119, 9},
      // made-up identifications
      {"ARMv7 part 0xC09", 0x410FC090, 18},
      {"ARMv6 part 0xB36", 0x4107B360, 17},
      {"ARMv5TEJ part 0x926, variant 0", 0x41069260, 6},
      {"ARM7 part 0x700, architecture 5", 0x41057000, 2},
      {"all zero", 0x00000000, 19},
      {"all ones", 0xFFFFFFFF, 18},
  };
  for (const Processor& p : processors) {
    EXPECT_EQ(row_for(p.midr), p.row) << p.name << " (MIDR 0x" << std::hex << p.midr << ")";
  }
}

}  // namespace
