// The boot wrapper as the EFI stub's host tests see it: uefi_handover records its
// arguments and throws fake_handover_taken (it never returns), the relocation routine
// counts its calls, and the inflated size of the kernel is set by the test.
#pragma once

#include <cstdint>

struct fake_handover_taken {
  uint32_t kernel_address;
  uint32_t tree_address;
  uint32_t tree_size;
};

struct fake_boot_wrapper_state {
  uint32_t inflated_size = 0x00E00000;  // a 14 MiB kernel
  unsigned relocation_calls = 0;
  unsigned handover_calls = 0;
  fake_handover_taken handover = {};
};

extern fake_boot_wrapper_state fake_boot_wrapper;
