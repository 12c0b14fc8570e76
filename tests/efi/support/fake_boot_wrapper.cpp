#include "support/fake_boot_wrapper.h"

#include "boot/handover.h"

fake_boot_wrapper_state fake_boot_wrapper;

void apply_image_relocations(void) { ++fake_boot_wrapper.relocation_calls; }

void uefi_handover(uint32_t kernel_address, uint32_t tree_address, uint32_t tree_size) {
  ++fake_boot_wrapper.handover_calls;
  fake_boot_wrapper.handover = {kernel_address, tree_address, tree_size};
  throw fake_handover_taken{kernel_address, tree_address, tree_size};
}

uint32_t image_inflated_size() { return fake_boot_wrapper.inflated_size; }
