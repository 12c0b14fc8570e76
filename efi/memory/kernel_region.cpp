#include "efi/memory/kernel_region.h"

#include "boot/handover.h"
#include "boot/image_layout.h"
#include "efi/console/console.h"
#include "efi/memory/memory_services.h"

namespace {

constexpr uint64_t kernel_base_alignment = 0x200000;
// How far into its 2 MiB block an allocation may start and still let kernel_base round
// down; also the distance from kernel_base to reserve_addr.
constexpr uint32_t slack = 0x3000;
constexpr uint64_t smallest_reserve = 0x2000000;
constexpr uint32_t allocation_alignment = 0x1000;
constexpr uint64_t largest_allocation = 0xFFFFFFFF;

// The reserved range starts kernel_offset - slack below the kernel and must hold the
// whole unpacked kernel: 32 MiB, or the kernel's end rounded up to 2 MiB.
uint64_t reserve_size_for(uint32_t inflated_size) {
  uint64_t needed = uint64_t(inflated_size) + (image_layout::kernel_offset - slack);
  needed = (needed + kernel_base_alignment - 1) & ~(kernel_base_alignment - 1);
  return needed > smallest_reserve ? needed : smallest_reserve;
}

}  // namespace

EFI_STATUS reserve_kernel_region(address32* kernel_address, address32* reserve_addr, size32* reserve_size) {
  uint64_t reserve = reserve_size_for(image_inflated_size());
  // One 2 MiB step more than the range, so that a 2 MiB-aligned base fits inside.
  uint64_t allocation = reserve + kernel_base_alignment;
  address32 start = 0;
  EFI_STATUS status = allocation > largest_allocation
                          ? EFI_OUT_OF_RESOURCES
                          : allocate_first_fit_above(static_cast<size32>(allocation), allocation_alignment, &start, 0);
  if (status != EFI_SUCCESS) {
    log_message(LEVEL_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
    return status;
  }

  address32 offset = start & (kernel_base_alignment - 1);
  address32 kernel_base = start - offset;
  if (offset > slack) {
    kernel_base += kernel_base_alignment;
    log_message(LEVEL_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", start, kernel_base);
  }
  address32 reserved = kernel_base + slack;

  // Give back what lies below and above the kept range.
  size32 remaining = static_cast<size32>(allocation);
  if (reserved > start) {
    boot_services()->FreePages(start, (reserved - start) / EFI_PAGE_SIZE);
    remaining = start + remaining - reserved;
  }
  boot_services()->FreePages(reserved + reserve, (remaining - reserve) / EFI_PAGE_SIZE);

  *kernel_address = kernel_base + image_layout::kernel_offset;
  *reserve_addr = reserved;
  *reserve_size = static_cast<size32>(reserve);
  log_message(LEVEL_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n", *kernel_address, reserved);
  return EFI_SUCCESS;
}
