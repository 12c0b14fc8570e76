/*
 * Simulates the firmware's physical memory: an arena mapped at a fixed address, the regions that
 * describe it, and allocations_, an ordered map from start address to live block. Free space is
 * not stored but computed as the conventional regions minus the allocations, and the memory map is
 * derived from the same two sources, so they cannot disagree. Allocating and freeing changes
 * map_key_, which makes a map fetched earlier stale for ExitBootServices. Blocks are marked as the
 * stub's or the firmware's; only the stub's can be released through the services and show up in
 * the accounting. With AddressSanitizer, arena memory outside live blocks is poisoned.
 */
#include "support/fake_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/fake_firmware.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORVA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KORVA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without AddressSanitizer the macros only evaluate their arguments, which keeps them from being
// reported as unused.
#define KORVA_POISON(address, size) ((void)(address), (void)(size))
#define KORVA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr uint64_t four_gib = 0x100000000ull;
// The offset bits within a page: an address is page aligned when none of them is set, and &
// ~page_mask rounds down.
constexpr uint64_t page_mask = fake_page_size - 1;
// Bounds a page count so that counts times the page size cannot overflow.
constexpr uint64_t largest_page_count = uint64_t(1) << 40;

std::string hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

bool is_runtime_type(EFI_MEMORY_TYPE type) {
  return type == EfiRuntimeServicesCode || type == EfiRuntimeServicesData;
}

// Rounds up, with a minimum of one page so that an empty request still gets an address of its own.
// With 4 KiB pages, 0 and 4096 give 1 and 4097 gives 2.
uint64_t pages_for(uint64_t size) { return std::max<uint64_t>(1, (size + page_mask) / fake_page_size); }

}  // namespace

fake_memory::fake_memory(fake_firmware& firmware, uint32_t arena_base, uint32_t arena_size,
                         std::vector<fake_memory_region> regions, uint32_t descriptor_size_,
                         uint32_t descriptor_version_)
    : descriptor_size(descriptor_size_),
      descriptor_version(descriptor_version_),
      firmware_(firmware),
      arena_base_(arena_base),
      arena_size_(arena_size),
      regions_(std::move(regions)) {
  // The sum is taken in 64 bits, so an arena that ends exactly at 4 GiB is accepted. Descriptors
  // may be larger than the structure but not smaller, because get_memory_map() copies a whole one
  // into each slot.
  if ((arena_base & page_mask) != 0 || (arena_size & page_mask) != 0 || arena_size == 0 ||
      uint64_t(arena_base) + arena_size > four_gib || descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    fprintf(stderr, "fake_memory: bad configuration\n");
    abort();
  }
  void* want = reinterpret_cast<void*>(uintptr_t(arena_base));
  // MAP_FIXED_NOREPLACE makes the call fail instead of replacing what is already mapped there.
  // MAP_NORESERVE avoids reserving swap for a large arena that is mostly untouched.
  arena_ = mmap(want, arena_size, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (arena_ != want) {
    fprintf(stderr, "fake_memory: cannot map the arena at %#x (another fake_firmware alive?)\n", arena_base);
    abort();
  }
  // Starts out wholly poisoned; allocations open just the bytes they hand out.
  KORVA_POISON(arena_, arena_size);

  if (regions_.empty()) regions_.push_back({EfiConventionalMemory, arena_base, arena_size / fake_page_size});
  // Sorting lets the overlap check below look at neighbours only, puts the memory map in address
  // order and makes the last free range the highest one.
  std::sort(regions_.begin(), regions_.end(),
            [](const fake_memory_region& a, const fake_memory_region& b) { return a.start < b.start; });
  for (size_t i = 0; i < regions_.size(); ++i) {
    const fake_memory_region& r = regions_[i];
    uint64_t end = r.start + r.pages * fake_page_size;
    bool overlaps = i + 1 < regions_.size() && end > regions_[i + 1].start;
    if ((r.start & page_mask) != 0 || r.pages == 0 || overlaps) {
      fprintf(stderr, "fake_memory: bad region at %#" PRIx64 " (%" PRIu64 " pages)\n", r.start, r.pages);
      abort();
    }
  }
}

fake_memory::~fake_memory() {
  // The poison marks belong to addresses, not to the mapping, so they would otherwise outlive it
  // and hit whatever is mapped here next.
  KORVA_UNPOISON(arena_, arena_size_);
  munmap(arena_, arena_size_);
}

bool fake_memory::in_arena(uint64_t address, uint64_t size) const {
  // Compares by subtraction so that address + size is never formed and cannot wrap; the first two
  // tests keep both subtractions from going below zero.
  return address >= arena_base_ && size <= arena_size_ && address - arena_base_ <= arena_size_ - size;
}

// Clips the span to the arena, since regions may also describe memory that nothing backs.
void fake_memory::poison(uint64_t start, uint64_t size) {
  uint64_t end = std::min<uint64_t>(start + size, uint64_t(arena_base_) + arena_size_);
  start = std::max<uint64_t>(start, arena_base_);
  if (start < end) KORVA_POISON(reinterpret_cast<void*>(uintptr_t(start)), end - start);
}

void fake_memory::unpoison(uint64_t start, uint64_t size) {
  uint64_t end = std::min<uint64_t>(start + size, uint64_t(arena_base_) + arena_size_);
  start = std::max<uint64_t>(start, arena_base_);
  if (start < end) KORVA_UNPOISON(reinterpret_cast<void*>(uintptr_t(start)), end - start);
}

void fake_memory::fill_fresh(uint64_t start, uint64_t size, uint8_t byte) {
  // AllocateAddress can hand out a described range outside the arena; writing there would touch
  // memory this class did not map.
  if (in_arena(start, size)) memset(reinterpret_cast<void*>(uintptr_t(start)), byte, size);
}

bool fake_memory::valid_allocation_type(EFI_MEMORY_TYPE type) const {
  // Conventional and persistent memory are types the map reports, not types a caller may allocate.
  return type < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory;
}

// Walks each conventional region with a cursor and yields the gaps between its allocations, in
// ascending order. With 4 KiB pages, a region 0x40000000 to 0x40004000 with one page taken at
// 0x40001000 gives 0x40000000 to 0x40001000 and 0x40002000 to 0x40004000.
std::vector<fake_memory::range> fake_memory::free_ranges() const {
  std::vector<range> ranges;
  for (const fake_memory_region& r : regions_) {
    if (r.type != EfiConventionalMemory) continue;
    uint64_t cursor = r.start;
    uint64_t end = r.start + r.pages * fake_page_size;
    for (auto it = allocations_.lower_bound(r.start); it != allocations_.end() && it->first < end; ++it) {
      if (it->first > cursor) ranges.push_back({cursor, it->first});
      cursor = it->second.end();
    }
    if (cursor < end) ranges.push_back({cursor, end});
  }
  return ranges;
}

// Allocations that choose their own address draw on these ranges, because the memory will really
// be written.
std::vector<fake_memory::range> fake_memory::backed_free_ranges() const {
  std::vector<range> backed;
  for (const range& r : free_ranges()) {
    uint64_t start = std::max<uint64_t>(r.start, arena_base_);
    uint64_t end = std::min<uint64_t>(r.end, uint64_t(arena_base_) + arena_size_);
    if (start < end) backed.push_back({start, end});
  }
  return backed;
}

bool fake_memory::range_is_free(uint64_t start, uint64_t end) const {
  // The span must fit in one free range; two conventional regions that touch are not joined for
  // this test.
  for (const range& r : free_ranges())
    if (start >= r.start && end <= r.end) return true;
  return false;
}

// Takes the highest fit, with highest_end exclusive. In a free range 0x40000000 to 0x40010000 with
// highest_end 0x40008000, two 4 KiB pages start at 0x40006000.
bool fake_memory::find_top_down(uint64_t pages, uint64_t highest_end, uint64_t* start) const {
  uint64_t size = pages * fake_page_size;
  std::vector<range> ranges = backed_free_ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    uint64_t end = std::min(it->end, highest_end);
    // The first test is needed because a limit below the range would make the unsigned difference
    // wrap to a huge size.
    if (end < it->start || end - it->start < size) continue;
    *start = (end - size) & ~page_mask;
    return true;
  }
  return false;
}

fake_allocation& fake_memory::insert(fake_allocation allocation) {
  // Any new block, the firmware's own included, makes a previously fetched map key stale.
  ++map_key_;
  return allocations_[allocation.start] = allocation;
}

EFI_STATUS fake_memory::allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                                       EFI_PHYSICAL_ADDRESS* memory) {
  // Taken before anything is written, because *memory is both input and output and the record
  // keeps the requested address apart from the result.
  fake_page_call call{true, type, memory_type, pages, memory ? *memory : 0, 0, EFI_SUCCESS};
  // The returns go through this, so refused calls are recorded too. *memory is read only on
  // success, when it is known not to be null.
  auto answer = [&](EFI_STATUS status) {
    call.status = status;
    if (status == EFI_SUCCESS) call.address = *memory;
    page_calls_.push_back(call);
    return status;
  };
  if (type >= MaxAllocateType || !valid_allocation_type(memory_type) || memory == nullptr || pages == 0)
    return answer(EFI_INVALID_PARAMETER);
  // Must come before the multiplication: 2^40 pages of 4 KiB are 2^52 bytes, well within 64 bits.
  if (pages > largest_page_count) return answer(EFI_OUT_OF_RESOURCES);
  uint64_t size = pages * fake_page_size;
  uint64_t start = 0;
  if (type == AllocateAddress) {
    start = *memory;
    if ((start & page_mask) != 0) return answer(EFI_INVALID_PARAMETER);
    // The first test catches a range that wraps past the top of the address space.
    if (start + size < start || !range_is_free(start, start + size)) return answer(EFI_NOT_FOUND);
  } else {
    // A 32-bit firmware allocates below 4 GiB only.
    uint64_t highest = four_gib - 1;
    if (type == AllocateMaxAddress) {
      highest = std::min<uint64_t>(*memory, highest);
      // The limit is the last byte the block may use, so it is lowered to the end of a whole page.
      // With 4 KiB pages, 0x40001800 becomes 0x40000FFF, and the block must end at or below
      // 0x40001000.
      if ((highest & page_mask) != page_mask) {
        // No whole page fits under such a limit; rounding it down would give 0 - 1 and wrap to the
        // largest address.
        if (highest < page_mask) return answer(EFI_NOT_FOUND);
        highest = ((highest + 1) & ~page_mask) - 1;
      }
    }
    if (!find_top_down(pages, highest + 1, &start)) return answer(EFI_OUT_OF_RESOURCES);
  }
  insert({fake_allocation_kind::pages, fake_owner::stub, memory_type, start, pages, 0});
  unpoison(start, size);
  // Must follow unpoison(), or AddressSanitizer would report this write. The stub's memory gets a
  // pattern instead of zeros, so code that counts on cleared memory shows itself.
  fill_fresh(start, size, fake_fresh_memory_byte);
  *memory = start;
  // *memory must be set by now, since answer() copies it into the record.
  return answer(EFI_SUCCESS);
}

EFI_STATUS fake_memory::free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  // The allocate type and memory type are only fillers here; the real memory type is entered once
  // the allocation is found.
  fake_page_call call{false, AllocateAddress, EfiReservedMemoryType, pages, memory, 0, EFI_SUCCESS};
  auto answer = [&](EFI_STATUS status) {
    call.status = status;
    page_calls_.push_back(call);
    return status;
  };
  std::string what = "FreePages(" + hex(memory) + ", " + std::to_string(pages) + ")";
  if ((memory & page_mask) != 0 || pages == 0 || pages > largest_page_count) {
    firmware_.report_error(what + ": invalid arguments");
    return answer(EFI_INVALID_PARAMETER);
  }
  uint64_t end = memory + pages * fake_page_size;
  // UEFI lets a caller free any whole pages of its page allocations: split as needed.
  auto it = allocations_.upper_bound(memory);
  // upper_bound() gives the first block starting after memory, so the one before it is the only
  // block that can contain it.
  if (it != allocations_.begin()) --it;
  // The span must lie within a single page allocation of the stub, so one free cannot cover two
  // neighbouring allocations.
  if (it == allocations_.end() || it->second.start > memory || it->second.end() < end ||
      it->second.kind != fake_allocation_kind::pages || it->second.owner != fake_owner::stub) {
    firmware_.report_error(what + ": not a page allocation of the caller (double or foreign free)");
    return answer(EFI_NOT_FOUND);
  }
  // A copy, because erase() invalidates the iterator while the head and tail still need its data.
  // With 4 KiB pages, freeing 1 page at 0x40001000 out of 4 at 0x40000000 leaves a head of 1 page
  // at 0x40000000 and a tail of 2 pages at 0x40002000.
  fake_allocation whole = it->second;
  call.memory_type = whole.type;
  allocations_.erase(it);
  if (whole.start < memory) {
    fake_allocation head = whole;
    head.pages = (memory - whole.start) / fake_page_size;
    allocations_[head.start] = head;
  }
  if (end < whole.end()) {
    fake_allocation tail = whole;
    tail.start = end;
    tail.pages = (whole.end() - end) / fake_page_size;
    allocations_[tail.start] = tail;
  }
  ++map_key_;
  poison(memory, end - memory);
  return answer(EFI_SUCCESS);
}

// Describes the address space in ascending order by walking the regions and, inside conventional
// ones, alternating between gaps and allocations.
std::vector<EFI_MEMORY_DESCRIPTOR> fake_memory::memory_map() const {
  std::vector<EFI_MEMORY_DESCRIPTOR> map;
  auto emit = [&](EFI_MEMORY_TYPE type, uint64_t start, uint64_t end, uint64_t attribute) {
    // Added before the comparison below, so that neighbouring runtime blocks have equal attributes
    // and can merge.
    if (is_runtime_type(type)) attribute |= EFI_MEMORY_RUNTIME;
    if (!map.empty()) {
      EFI_MEMORY_DESCRIPTOR& last = map.back();
      // Neighbours of equal type and attribute share a descriptor. An allocation next to one of
      // its own type can therefore leave the number of descriptors unchanged, although the map key
      // changes.
      if (last.Type == type && last.Attribute == attribute &&
          last.PhysicalStart + last.NumberOfPages * fake_page_size == start) {
        last.NumberOfPages += (end - start) / fake_page_size;
        return;
      }
    }
    map.push_back({type, 0, start, 0, (end - start) / fake_page_size, attribute});
  };
  for (const fake_memory_region& r : regions_) {
    uint64_t end = r.start + r.pages * fake_page_size;
    if (r.type != EfiConventionalMemory) {
      emit(r.type, r.start, end, r.attribute);
      continue;
    }
    uint64_t cursor = r.start;
    for (auto it = allocations_.lower_bound(r.start); it != allocations_.end() && it->first < end; ++it) {
      if (it->first > cursor) emit(EfiConventionalMemory, cursor, it->first, r.attribute);
      emit(it->second.type, it->first, it->second.end(), r.attribute);
      cursor = it->second.end();
    }
    if (cursor < end) emit(EfiConventionalMemory, cursor, end, r.attribute);
  }
  return map;
}

EFI_STATUS fake_memory::get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                       UINTN* descriptor_size_out, UINT32* descriptor_version_out) {
  if (map_size == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_MEMORY_DESCRIPTOR> descriptors = memory_map();
  UINTN needed = descriptors.size() * descriptor_size;
  // Filled in even when the buffer turns out too small, so the caller can add room for extra
  // descriptors before trying again.
  if (descriptor_size_out) *descriptor_size_out = descriptor_size;
  if (descriptor_version_out) *descriptor_version_out = descriptor_version;
  // Comes before the null check, so that *map_size = 0 with a null map works as a size query. The
  // map key is not written in this case.
  if (*map_size < needed) {
    *map_size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (map == nullptr) return EFI_INVALID_PARAMETER;
  uint8_t* out = reinterpret_cast<uint8_t*>(map);
  for (const EFI_MEMORY_DESCRIPTOR& d : descriptors) {
    // Clears the bytes beyond the structure: a 48-byte slot holds a 40-byte descriptor and 8 zero
    // bytes. Callers must step by the reported size, not by sizeof.
    memset(out, 0, descriptor_size);
    memcpy(out, &d, sizeof d);
    out += descriptor_size;
  }
  *map_size = needed;
  if (map_key) *map_key = map_key_;
  return EFI_SUCCESS;
}

EFI_STATUS fake_memory::allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  if (!valid_allocation_type(type) || buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (size >= four_gib) return EFI_OUT_OF_RESOURCES;
  // Each pool block gets whole pages to itself, so two blocks never share a page and each appears
  // in the memory map at page granularity.
  uint64_t pages = pages_for(size);
  uint64_t start = 0;
  if (!find_top_down(pages, four_gib, &start)) return EFI_OUT_OF_RESOURCES;
  insert({fake_allocation_kind::pool, fake_owner::stub, type, start, pages, size});
  // The address is live again, so its earlier release must no longer make a bad free look like a
  // double one.
  freed_pool_.erase(std::remove(freed_pool_.begin(), freed_pool_.end(), start), freed_pool_.end());
  // Opens only the requested bytes. For a 100-byte block the rest of the page stays poisoned, so
  // AddressSanitizer catches an access just past the end.
  unpoison(start, size);
  fill_fresh(start, size, fake_fresh_memory_byte);
  *buffer = reinterpret_cast<void*>(uintptr_t(start));
  return EFI_SUCCESS;
}

EFI_STATUS fake_memory::free_pool(void* buffer) {
  uint64_t address = reinterpret_cast<uintptr_t>(buffer);
  std::string what = "FreePool(" + hex(address) + ")";
  // Matches the exact start of a block, so a pointer into the middle of one is refused below.
  auto it = allocations_.find(address);
  if (buffer == nullptr) {
    firmware_.report_error(what + ": null pointer");
    return EFI_INVALID_PARAMETER;
  }
  if (it == allocations_.end() || it->second.kind != fake_allocation_kind::pool ||
      it->second.owner != fake_owner::stub) {
    // This only chooses the wording of the error, and the earlier release takes precedence; the
    // status is the same in the three cases.
    bool twice = std::find(freed_pool_.begin(), freed_pool_.end(), address) != freed_pool_.end();
    bool firmware_block = it != allocations_.end() && it->second.owner == fake_owner::firmware;
    firmware_.report_error(what + (twice            ? ": double free"
                                   : firmware_block ? ": block belongs to the firmware"
                                                    : ": not a pool block"));
    return EFI_INVALID_PARAMETER;
  }
  // Needs the block's start and size, so it comes before erase().
  poison(it->second.start, it->second.pages * fake_page_size);
  allocations_.erase(it);
  freed_pool_.push_back(address);
  ++map_key_;
  return EFI_SUCCESS;
}

// Gives the firmware its own memory from the top of the arena. It aborts when none is left, so
// callers may use the result without checking it.
void* fake_memory::firmware_allocate(uint64_t size, EFI_MEMORY_TYPE type) {
  uint64_t pages = pages_for(size);
  uint64_t start = 0;
  if (!find_top_down(pages, four_gib, &start)) {
    fprintf(stderr, "fake_memory: the arena is full\n");
    abort();
  }
  return firmware_allocate_at(start, size, type);
}

// Here the caller picks the address, which must be page aligned, inside the arena and free.
void* fake_memory::firmware_allocate_at(uint64_t address, uint64_t size, EFI_MEMORY_TYPE type) {
  uint64_t pages = pages_for(size);
  if ((address & page_mask) != 0 || !in_arena(address, pages * fake_page_size) ||
      !range_is_free(address, address + pages * fake_page_size)) {
    fprintf(stderr, "fake_memory: firmware memory at %#" PRIx64 " is not free\n", address);
    abort();
  }
  // Owner firmware keeps the block out of the stub's accounting and makes FreePool and FreePages
  // refuse it, though it still shows in the memory map.
  insert({fake_allocation_kind::pool, fake_owner::firmware, type, address, pages, size});
  unpoison(address, size);
  // Zeroed, unlike the memory handed to the stub.
  fill_fresh(address, size, 0);
  return reinterpret_cast<void*>(uintptr_t(address));
}

// Counterpart of firmware_allocate(). The address does not enter freed_pool_, which records only
// what the stub released.
void fake_memory::firmware_free(void* block) {
  auto it = allocations_.find(reinterpret_cast<uintptr_t>(block));
  if (it == allocations_.end() || it->second.owner != fake_owner::firmware) {
    firmware_.report_error("firmware_free of a block the firmware does not own");
    return;
  }
  poison(it->second.start, it->second.pages * fake_page_size);
  allocations_.erase(it);
  ++map_key_;
}

// Adds two descriptors by taking one page from the middle of the largest free range, which splits
// it in two around the new block.
void fake_memory::grow_map() {
  std::vector<range> ranges = backed_free_ranges();
  const range* largest = nullptr;
  for (const range& r : ranges)
    if ((!largest || r.end - r.start > largest->end - largest->start))
      largest = &r;
  // Three pages are the least that leave free space on both sides: for 0x40000000 to 0x40003000
  // with 4 KiB pages, the midpoint 0x40001800 rounds down to 0x40001000, with one page left below
  // and one above.
  if (!largest || largest->end - largest->start < 3 * fake_page_size) {
    fprintf(stderr, "fake_memory: no room to grow the map\n");
    abort();
  }
  uint64_t middle = (largest->start + (largest->end - largest->start) / 2) & ~page_mask;
  firmware_allocate_at(middle, fake_page_size, EfiBootServicesData);
}

// Copies of the stub's blocks in address order; a test can hold them while allocations change.
std::vector<fake_allocation> fake_memory::live_allocations() const {
  std::vector<fake_allocation> live;
  for (const auto& [start, a] : allocations_)
    if (a.owner == fake_owner::stub) live.push_back(a);
  return live;
}

uint64_t fake_memory::pool_bytes(EFI_MEMORY_TYPE type) const {
  uint64_t total = 0;
  for (const fake_allocation& a : live_allocations())
    if (a.kind == fake_allocation_kind::pool && a.type == type) total += a.pool_size;
  return total;
}

uint64_t fake_memory::page_count(EFI_MEMORY_TYPE type) const {
  uint64_t total = 0;
  for (const fake_allocation& a : live_allocations())
    if (a.kind == fake_allocation_kind::pages && a.type == type) total += a.pages;
  return total;
}

// Takes the exact start of a block of the stub. The pointer leads into allocations_ and is valid
// only until that block is freed.
const fake_allocation* fake_memory::pool_block(const void* address) const {
  auto it = allocations_.find(reinterpret_cast<uintptr_t>(address));
  if (it == allocations_.end() || it->second.kind != fake_allocation_kind::pool ||
      it->second.owner != fake_owner::stub)
    return nullptr;
  return &it->second;
}

// Accepts an address anywhere inside a page allocation of the stub. After a partial FreePages the
// remaining pieces are separate entries, so the result may start later than the original
// allocation did.
const fake_allocation* fake_memory::page_allocation_at(uint64_t address) const {
  auto it = allocations_.upper_bound(address);
  if (it == allocations_.begin()) return nullptr;
  --it;
  const fake_allocation& a = it->second;
  if (a.kind != fake_allocation_kind::pages || a.owner != fake_owner::stub || address >= a.end()) return nullptr;
  return &a;
}

// One line for each block the stub still holds, such as "pool 0x40001000 type 2 100 bytes", and an
// empty string when it holds none. Pool sizes are in bytes, page allocations in pages.
std::string fake_memory::describe_live_allocations() const {
  std::string text;
  for (const fake_allocation& a : live_allocations()) {
    text += a.kind == fake_allocation_kind::pool ? "pool " : "pages ";
    text += hex(a.start) + " type " + std::to_string(a.type) + " ";
    text += a.kind == fake_allocation_kind::pool ? std::to_string(a.pool_size) + " bytes\n"
                                                 : std::to_string(a.pages) + " pages\n";
  }
  return text;
}
