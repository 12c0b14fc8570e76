#include "support/fake_clock.h"

#include <algorithm>

#include "support/fake_firmware.h"

fake_clock::fake_clock(fake_firmware& firmware) : firmware_(firmware) {
  wait_for_key_ = firmware.memory.firmware_allocate(16);
  events_[wait_for_key_] = {false};
}

fake_clock::event_state* fake_clock::state(EFI_EVENT event) {
  auto it = events_.find(event);
  return it == events_.end() || it->second.closed ? nullptr : &it->second;
}

size_t fake_clock::open_events() const {
  return size_t(std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
    return e.first != wait_for_key_ && !e.second.closed;
  }));
}

EFI_STATUS fake_clock::create_event(UINT32 type, EFI_TPL, void (*notify)(EFI_EVENT, void*), void*, EFI_EVENT* event) {
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  if (type != EVT_TIMER || notify != nullptr) return EFI_UNSUPPORTED;  // only plain timers are modelled
  EFI_EVENT created = firmware_.memory.firmware_allocate(16);
  events_[created] = {true};
  *event = created;
  return EFI_SUCCESS;
}

EFI_STATUS fake_clock::set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
  timer_calls_.push_back({event, type, trigger_time});
  event_state* s = state(event);
  if (!s || !s->timer || type > TimerRelative) return EFI_INVALID_PARAMETER;
  s->armed = type != TimerCancel;
  s->deadline = now_ + trigger_time;
  s->period = type == TimerPeriodic ? std::max<uint64_t>(trigger_time, 1) : 0;
  return EFI_SUCCESS;
}

bool fake_clock::signal_time(EFI_EVENT event, uint64_t* at) {
  if (event == wait_for_key_) {
    if (!firmware_.console.next_key_time(at)) return false;
    *at = std::max(*at, now_);
    return true;
  }
  event_state* s = state(event);
  if (!s || !s->armed) return false;
  *at = std::max(s->deadline, now_);
  return true;
}

EFI_STATUS fake_clock::wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index) {
  if (count == 0 || events == nullptr || index == nullptr) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < count; ++i)
    if (events[i] != wait_for_key_ && !state(events[i])) return EFI_INVALID_PARAMETER;
  // Jump the clock to the first moment at which one of the events is signalled.
  bool any = false;
  uint64_t earliest = 0;
  UINTN first = 0;
  for (UINTN i = 0; i < count; ++i) {
    uint64_t at;
    if (signal_time(events[i], &at) && (!any || at < earliest)) {
      any = true;
      earliest = at;
      first = i;
    }
  }
  if (!any) {
    firmware_.report_error("WaitForEvent would wait forever: no event can be signalled");
    return EFI_UNSUPPORTED;
  }
  now_ = earliest;
  if (events[first] != wait_for_key_) {
    event_state* s = state(events[first]);
    if (s->period)
      s->deadline += s->period * ((now_ - s->deadline) / s->period + 1);
    else
      s->armed = false;
  }
  *index = first;
  return EFI_SUCCESS;
}

EFI_STATUS fake_clock::close_event(EFI_EVENT event) {
  event_state* s = state(event);
  if (!s || event == wait_for_key_) {
    firmware_.report_error("CloseEvent of an event that is not open");
    return EFI_INVALID_PARAMETER;
  }
  s->closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS fake_clock::stall(UINTN microseconds) {
  now_ += uint64_t(microseconds) * 10;
  stalled_ += uint64_t(microseconds) * 10;
  return EFI_SUCCESS;
}
