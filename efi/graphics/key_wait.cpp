// Waiting for a key press or the end of a timeout, whichever comes first.
#include "efi/firmware.h"
#include "efi/graphics/graphics_output.h"

EFI_STATUS wait_for_key_or_timeout(uint32_t timeout_microseconds, EFI_INPUT_KEY* key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = system_table->ConIn;
  if (input == nullptr) return EFI_UNSUPPORTED;

  EFI_EVENT timer = nullptr;
  EFI_STATUS status = boot_services()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  if (status != EFI_SUCCESS) return status;

  // The timer counts in units of 100 ns.
  status = boot_services()->SetTimer(timer, TimerRelative, uint64_t{timeout_microseconds} * 10);
  if (status == EFI_SUCCESS) {
    EFI_EVENT events[2] = {input->WaitForKey, timer};
    UINTN index = 0;
    status = boot_services()->WaitForEvent(2, events, &index);
    if (status == EFI_SUCCESS) status = index == 0 ? input->ReadKeyStroke(input, key) : EFI_TIMEOUT;
  }
  boot_services()->CloseEvent(timer);
  return status;
}
