// A record of every FreePool and FreePages call of the code under test, in order, with
// what each released, and how much console output preceded it (so that a test can tell
// the releases that followed a given message).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/types.h"

class fake_firmware;

struct release_record {
  bool pool;              // FreePool, else FreePages
  uint64_t address;
  uint64_t size;          // bytes of the pool block, or pages * 4096
  EFI_MEMORY_TYPE type;   // of the released allocation (EfiMaxMemoryType if unknown)
  size_t console_length;  // bytes of console output before the call
};

std::string describe(const release_record& record);

class release_log {
 public:
  // Hooks FreePool and FreePages of firmware; the models still do the work.
  explicit release_log(fake_firmware& firmware);
  const std::vector<release_record>& records() const { return records_; }
  // The releases made after the console output first contained text.
  std::vector<release_record> after_message(const std::string& text) const;

 private:
  fake_firmware& firmware_;
  std::vector<release_record> records_;
};
