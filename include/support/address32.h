// Addresses and sizes as both subsystems compute on them. The target is 32-bit ARM, and
// UEFI on it identity-maps memory, so every address is a u32. The host tests keep the
// memory they hand to this code (and the fake firmware all of its memory) below 4 GiB,
// so that the same arithmetic holds there.
#pragma once

#include <stdint.h>

using address32 = uint32_t;
using size32 = uint32_t;

inline address32 address_of(const void* pointer) {
  return static_cast<address32>(reinterpret_cast<uintptr_t>(pointer));
}

template <typename T = void>
inline T* pointer_to(address32 address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}
