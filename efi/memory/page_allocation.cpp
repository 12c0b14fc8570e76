#include "efi/memory/memory_services.h"

namespace {

constexpr uint64_t page_size = EFI_PAGE_SIZE;
constexpr uint64_t four_gib = 0x100000000ull;

// Whole pages for size bytes, in 64 bits so that sizes near 4 GiB cannot wrap to 0.
uint64_t page_count(size32 size) { return (uint64_t(size) + page_size - 1) / page_size; }

}  // namespace

EFI_STATUS allocate_pages_below(size32 size, address32* address_out, address32 max_address) {
  uint64_t pages = page_count(size);
  // The end of the last whole page at or below max_address; a limit inside the first
  // page leaves no page at all (it must not wrap around to "no limit").
  uint64_t limit_end = (uint64_t(max_address) + 1) & ~(page_size - 1);
  if (limit_end == 0) return EFI_OUT_OF_RESOURCES;
  EFI_PHYSICAL_ADDRESS address = limit_end - 1;
  EFI_STATUS status = boot_services()->AllocatePages(AllocateMaxAddress, EfiLoaderData, static_cast<UINTN>(pages), &address);
  if (status != EFI_SUCCESS) return status;
  // Pages that do not lie below the limit could not even be named in 32 bits.
  if (address > limit_end || pages * page_size > limit_end - address) {
    boot_services()->FreePages(address, static_cast<UINTN>(pages));
    return EFI_OUT_OF_RESOURCES;
  }
  *address_out = static_cast<address32>(address);
  return EFI_SUCCESS;
}

void release_pages(size32 size, address32 address) {
  if (size == 0) return;
  boot_services()->FreePages(address, static_cast<UINTN>(page_count(size)));
}

// The first conventional-memory descriptor of the map (in map order) that holds the
// request at an aligned address at or above min_address. Only memory below 4 GiB is
// considered: a 32-bit address cannot name anything above it.
EFI_STATUS allocate_first_fit_above(size32 size, size32 alignment, address32* address_out, address32 min_address) {
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0;
  UINTN descriptor_size = 0;
  UINTN buffer_size = 0;
  EFI_STATUS status = fetch_memory_map({&map, &map_size, &descriptor_size, nullptr, nullptr, &buffer_size});
  if (status != EFI_SUCCESS) return status;

  uint64_t pages = page_count(size);
  uint64_t rounded_size = pages * page_size;
  uint64_t effective_alignment = alignment < page_size ? page_size : alignment;
  bool found = false;
  UINTN count = map_size / descriptor_size;
  for (UINTN i = 0; i < count && !found; ++i) {
    const EFI_MEMORY_DESCRIPTOR* d =
        reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<const uint8_t*>(map) + i * descriptor_size);
    if (d->Type != EfiConventionalMemory || d->NumberOfPages < pages) continue;
    uint64_t region_start = d->PhysicalStart;
    if (region_start >= four_gib) continue;
    uint64_t room_below_4_gib = four_gib - region_start;
    uint64_t region_end =
        d->NumberOfPages >= room_below_4_gib / page_size ? four_gib : region_start + d->NumberOfPages * page_size;
    uint64_t start = region_start > min_address ? region_start : min_address;
    start = ((start - 1) | (effective_alignment - 1)) + 1;
    if (start + rounded_size > region_end) continue;
    EFI_PHYSICAL_ADDRESS address = start;
    if (boot_services()->AllocatePages(AllocateAddress, EfiLoaderData, static_cast<UINTN>(pages), &address) !=
        EFI_SUCCESS)
      continue;
    *address_out = static_cast<address32>(start);
    found = true;
  }
  boot_services()->FreePool(map);
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
