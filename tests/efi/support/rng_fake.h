// A fake EFI_RNG_PROTOCOL: the raw algorithm and the default algorithm can each be
// offered or refused (EFI_UNSUPPORTED); the bytes it hands out are a running count,
// so a test knows exactly which bytes a seed must hold. Failure injection: "RNG.GetRNG".
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocols/rng.h"

class fake_firmware;

struct fake_rng_call {
  bool default_algorithm;  // no algorithm GUID given
  bool raw_algorithm;      // EFI_RNG_ALGORITHM_RAW
  UINTN length;
};

struct fake_rng {
  fake_rng();
  EFI_RNG_PROTOCOL protocol;  // first: the entry point finds the fake through This
  bool raw_supported = true;
  bool default_supported = true;
  uint8_t next_byte = 0x01;
  std::vector<fake_rng_call> calls;

  // The bytes that the next GetRNG of count bytes hands out.
  std::vector<uint8_t> upcoming(size_t count) const;
  // On a new handle of the firmware, for LocateProtocol to find.
  void install(fake_firmware& firmware);
};
