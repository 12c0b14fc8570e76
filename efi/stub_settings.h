// The EFI stub's settings, in initialised data so that they hold their defaults from
// the moment the image is loaded. Written by the option parser (and novamap by the entry).
#pragma once

#include <stdint.h>

struct stub_settings_record {
  int32_t log_level;
  uint8_t nokaslr;
  uint8_t noinitrd;
  uint8_t nochunk;
  uint8_t novamap;
  uint8_t disable_early_pci_dma;
};

extern stub_settings_record stub_settings;
