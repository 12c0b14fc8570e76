// Events and time of the fake firmware: a virtual clock in 100 ns units that only Stall
// and WaitForEvent advance, timer events, and the console's WaitForKey event.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "uefi/boot_services.h"

class fake_firmware;

struct fake_timer_call {
  EFI_EVENT event;
  EFI_TIMER_DELAY type;
  uint64_t trigger_time;
};

class fake_clock {
 public:
  explicit fake_clock(fake_firmware& firmware);

  uint64_t now() const { return now_; }
  void advance(uint64_t ticks) { now_ += ticks; }
  EFI_EVENT wait_for_key_event() const { return wait_for_key_; }
  // Events created through CreateEvent and not closed yet.
  size_t open_events() const;
  const std::vector<fake_timer_call>& timer_calls() const { return timer_calls_; }
  uint64_t stalled() const { return stalled_; }  // total Stall time, 100 ns units

  EFI_STATUS create_event(UINT32 type, EFI_TPL tpl, void (*notify)(EFI_EVENT, void*), void* context,
                          EFI_EVENT* event);
  EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time);
  EFI_STATUS wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index);
  EFI_STATUS close_event(EFI_EVENT event);
  EFI_STATUS stall(UINTN microseconds);

 private:
  struct event_state {
    bool timer;
    bool armed = false;
    bool closed = false;
    uint64_t deadline = 0;
    uint64_t period = 0;
  };
  event_state* state(EFI_EVENT event);
  // When the event is (or becomes) signalled, or false when it never will.
  bool signal_time(EFI_EVENT event, uint64_t* at);

  fake_firmware& firmware_;
  uint64_t now_ = 0;
  uint64_t stalled_ = 0;
  EFI_EVENT wait_for_key_ = nullptr;
  std::map<EFI_EVENT, event_state> events_;
  std::vector<fake_timer_call> timer_calls_;
};
