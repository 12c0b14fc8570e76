// EFI_TCG2_PROTOCOL (only GetEventLog is called).
#pragma once

#include "uefi/types.h"

inline constexpr UINT32 EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
inline constexpr UINT32 EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;

struct EFI_TCG2_PROTOCOL {
  EFI_UNUSED_SERVICE GetCapability;
  // EventLogLastEntry returns the address where the last entry starts, not the end of the log, so
  // the log's length also depends on that entry's own size. The layout of the entries follows
  // EventLogFormat.
  EFI_STATUS(EFIAPI* GetEventLog)(EFI_TCG2_PROTOCOL* This, UINT32 EventLogFormat,
                                  EFI_PHYSICAL_ADDRESS* EventLogLocation, EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                  BOOLEAN* EventLogTruncated);
  EFI_UNUSED_SERVICE HashLogExtendEvent;
  EFI_UNUSED_SERVICE SubmitCommand;
  EFI_UNUSED_SERVICE GetActivePcrBanks;
  EFI_UNUSED_SERVICE SetActivePcrBanks;
  EFI_UNUSED_SERVICE GetResultOfSetActivePcrBanks;
};
