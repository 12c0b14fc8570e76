// RAM of the fake firmware: an arena mapped below 4 GiB, the memory map built from its
// regions and the allocations in them, page and pool services, and accounting of what
// the code under test still holds.
//
// Conventional memory outside the arena (above 4 GiB, or anywhere when a test says so)
// is only described: the firmware never places its own data, pool blocks or AnyPages /
// MaxAddress allocations there, and AllocateAddress there hands out unbacked memory.
//
// Every byte of the arena that nobody allocated is poisoned for AddressSanitizer, so a
// write outside a pool block or a page allocation (or after its release) is caught.
// Fresh allocations of the code under test are filled with 0xAF: code that relies on
// firmware memory being zero shows up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/types.h"

class fake_firmware;

inline constexpr uint64_t fake_page_size = 4096;
inline constexpr uint64_t fake_memory_attributes = 0xF;  // UC | WC | WT | WB
inline constexpr uint8_t fake_fresh_memory_byte = 0xAF;

struct fake_memory_region {
  EFI_MEMORY_TYPE type;
  uint64_t start;
  uint64_t pages;
  uint64_t attribute = fake_memory_attributes;
};

// Who made an allocation: the code under test through the boot services, or the fake
// firmware itself (its tables, protocol objects and the data tests hand to the stub).
enum class fake_owner { stub, firmware };
enum class fake_allocation_kind { pages, pool };

struct fake_allocation {
  fake_allocation_kind kind;
  fake_owner owner;
  EFI_MEMORY_TYPE type;
  uint64_t start;  // page-aligned start of the pages
  uint64_t pages;
  uint64_t pool_size;  // bytes asked for (pool blocks only)
  uint64_t pool_address() const { return start; }
  uint64_t end() const { return start + pages * fake_page_size; }
};

// One call of AllocatePages or FreePages as the code under test made it.
struct fake_page_call {
  bool allocate;
  EFI_ALLOCATE_TYPE allocate_type;
  EFI_MEMORY_TYPE memory_type;
  uint64_t pages;
  uint64_t requested;  // the address (or limit) passed in; the address freed
  uint64_t address;    // the address returned (allocations that succeeded)
  EFI_STATUS status;
};

class fake_memory {
 public:
  fake_memory(fake_firmware& firmware, uint32_t arena_base, uint32_t arena_size,
              std::vector<fake_memory_region> regions, uint32_t descriptor_size, uint32_t descriptor_version);
  ~fake_memory();
  fake_memory(const fake_memory&) = delete;
  fake_memory& operator=(const fake_memory&) = delete;

  uint32_t arena_base() const { return arena_base_; }
  uint32_t arena_size() const { return arena_size_; }
  bool in_arena(uint64_t address, uint64_t size) const;

  // The services' models (called by the boot-service entry points).
  EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                            EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
  EFI_STATUS get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key, UINTN* descriptor_size,
                            UINT32* descriptor_version);
  EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
  EFI_STATUS free_pool(void* buffer);

  // Memory of the firmware itself, zeroed, 8-byte aligned, never counted as the stub's.
  void* firmware_allocate(uint64_t size, EFI_MEMORY_TYPE type = EfiBootServicesData);
  // Firmware pages at a fixed address (for tests that need data at a given place).
  void* firmware_allocate_at(uint64_t address, uint64_t size, EFI_MEMORY_TYPE type = EfiBootServicesData);
  void firmware_free(void* block);

  // The map as GetMemoryMap would report it now (coalesced, in address order).
  std::vector<EFI_MEMORY_DESCRIPTOR> memory_map() const;
  size_t descriptor_count() const { return memory_map().size(); }
  UINTN map_key() const { return map_key_; }
  // Any change of the map: the key changes (as an allocation in the firmware would).
  void touch_map() { ++map_key_; }
  // Makes the map grow by at least one descriptor (a firmware allocation in the middle
  // of the largest free range, as an event handler at ExitBootServices might make).
  void grow_map();

  uint32_t descriptor_size = 48;
  uint32_t descriptor_version = 1;

  // Accounting of what the code under test holds.
  std::vector<fake_allocation> live_allocations() const;  // stub-owned only
  uint64_t pool_bytes(EFI_MEMORY_TYPE type) const;
  uint64_t page_count(EFI_MEMORY_TYPE type) const;  // page allocations only (not pool)
  bool stub_holds_nothing() const { return live_allocations().empty(); }
  // The live stub-owned pool block that starts at address, or null.
  const fake_allocation* pool_block(const void* address) const;
  // The live stub-owned page allocation that covers address, or null.
  const fake_allocation* page_allocation_at(uint64_t address) const;
  std::string describe_live_allocations() const;

  const std::vector<fake_page_call>& page_calls() const { return page_calls_; }
  void clear_page_calls() { page_calls_.clear(); }

 private:
  struct range {
    uint64_t start;
    uint64_t end;
  };
  std::vector<range> free_ranges() const;
  std::vector<range> backed_free_ranges() const;
  bool range_is_free(uint64_t start, uint64_t end) const;
  bool find_top_down(uint64_t pages, uint64_t highest_end, uint64_t* start) const;
  fake_allocation& insert(fake_allocation allocation);
  void fill_fresh(uint64_t start, uint64_t size, uint8_t byte);
  void poison(uint64_t start, uint64_t size);
  void unpoison(uint64_t start, uint64_t size);
  bool valid_allocation_type(EFI_MEMORY_TYPE type) const;

  fake_firmware& firmware_;
  uint32_t arena_base_;
  uint32_t arena_size_;
  void* arena_ = nullptr;
  std::vector<fake_memory_region> regions_;
  std::map<uint64_t, fake_allocation> allocations_;  // by start
  std::vector<uint64_t> freed_pool_;                  // for double-free diagnosis
  std::vector<fake_page_call> page_calls_;
  UINTN map_key_ = 0x100;
};
