// A tap between the EFI stub and the fake firmware: it replaces the entry points of the
// boot and runtime services and of the protocols that return sizes or data with
// wrappers that run the fake's own entry point (so the call log, fail_call and the
// models work as before) and then
//   - record what a call was about (the protocol a lookup asked for, the type and size
//     of a pool block, the variable, the block released), for telling the boot's steps
//     apart in the call log;
//   - when the call is the one picked, bend its answer into a hostile one: a size or
//     address that is huge, zero, misaligned or beyond 4 GiB, or a protocol found
//     without an interface (zero).
//
// Install it after every protocol fake is in place; one tap at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/boot_services.h"

class fake_firmware;

enum class hostile_answer { huge, zero, misaligned, beyond_4gib };
const char* name_of(hostile_answer answer);

// What the tap learnt about one call of the log (by its index in fake_firmware::calls()).
struct tapped_call {
  std::string detail;      // "" when the call has nothing worth telling
  uint64_t released = 0;   // FreePool and FreePages: the address handed back
  bool bendable = false;   // answered so that a hostile form of the answer exists
  bool bent = false;       // the picked call, answered with the hostile value
};

class firmware_tap {
 public:
  explicit firmware_tap(fake_firmware& firmware);
  ~firmware_tap();
  firmware_tap(const firmware_tap&) = delete;
  firmware_tap& operator=(const firmware_tap&) = delete;

  // Bends the answer of the call at this index of the log (when the service has a
  // hostile form of that kind; see has_hostile_answer).
  void bend(size_t call_index, hostile_answer answer) { bent_call_ = call_index, answer_ = answer; }
  bool bent() const { return bent_done_; }

  // One record per logged call (calls the tap does not wrap get an empty record).
  const tapped_call& call(size_t index);
  // Pages that a bent AllocatePages pretended to give above 4 GiB and that were not
  // handed back yet (0: none).
  uint64_t phantom_pages() const { return phantom_ != 0 && !phantom_released_ ? phantom_ : 0; }
  // The runtime descriptor list that SetVirtualAddressMap received (null if not called).
  const void* virtual_map() const { return virtual_map_; }

  // The wrappers' view of the tap.
  static firmware_tap& active();
  fake_firmware& firmware() { return firmware_; }
  size_t next_index() const;
  tapped_call& record(size_t index);
  std::optional<hostile_answer> bending(size_t index);
  void set_phantom(uint64_t address) { phantom_ = address, phantom_released_ = false; }
  bool release_phantom(uint64_t address);
  void set_virtual_map(const void* map) { virtual_map_ = map; }

 private:
  fake_firmware& firmware_;
  std::vector<tapped_call> calls_;
  size_t bent_call_ = SIZE_MAX;
  hostile_answer answer_ = hostile_answer::huge;
  bool bent_done_ = false;
  uint64_t phantom_ = 0;
  bool phantom_released_ = false;
  const void* virtual_map_ = nullptr;
};

// Whether the tap can bend the answers of this service (by its name in the call log),
// and in which ways.
std::vector<hostile_answer> hostile_answers_of(const std::string& service);
