// The random-seed record installed for the kernel (and left by an earlier boot stage):
// a size word and that many seed bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct rng_seed_table {
  uint32_t size;  // seed bytes that follow
  uint8_t bits[];
};
static_assert(offsetof(rng_seed_table, bits) == 4);
static_assert(sizeof(rng_seed_table) == 4);

// Bytes asked of the firmware's random number generator on every boot.
inline constexpr uint32_t rng_seed_fresh_size = 32;
// Most seed bytes of an earlier stage's record that are carried over behind them.
inline constexpr uint32_t rng_seed_carry_limit = 512;
