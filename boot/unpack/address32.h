// Addresses and sizes of the boot wrapper. The target is 32-bit, so every address the
// boot wrapper computes on is a u32; the host tests keep the memory they hand to this
// code below 4 GiB so that the same arithmetic holds there.
#pragma once

#include <stdint.h>

using address32 = uint32_t;
using size32 = uint32_t;

inline address32 address_from_pointer(const void* pointer) {
  return static_cast<address32>(reinterpret_cast<uintptr_t>(pointer));
}

template <typename T = void>
inline T* pointer_from_address(address32 address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}
