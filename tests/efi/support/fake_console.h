// Consoles of the fake firmware: ConOut records every OutputString call (and offers the
// whole output as UTF-8), ConIn hands out keys that tests queue, each available from a
// moment of the virtual clock on.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "uefi/system_table.h"

class fake_firmware;

// UTF-16 to UTF-8 (pairs joined, lone surrogates as U+FFFD) and back, for assertions.
std::string utf8_of(const std::u16string& text);
std::u16string utf16_of(const std::string& text);

class fake_console {
 public:
  explicit fake_console(fake_firmware& firmware);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out() const { return out_; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in() const { return in_; }

  // Every OutputString call's string, in order.
  const std::vector<std::u16string>& writes() const { return writes_; }
  // All output so far as UTF-8.
  std::string text() const;
  void clear() { writes_.clear(); }
  EFI_STATUS output_status = EFI_SUCCESS;

  // A key that ReadKeyStroke returns once the virtual clock has reached at (100 ns units).
  void queue_key(EFI_INPUT_KEY key, uint64_t at = 0);
  void queue_char(char16_t c, uint64_t at = 0) { queue_key({0, c}, at); }
  bool key_ready(uint64_t now) const { return !keys_.empty() && keys_.front().at <= now; }
  // When the next queued key becomes available, or false when none is queued.
  bool next_key_time(uint64_t* at) const;
  size_t keys_left() const { return keys_.size(); }

  EFI_STATUS output_string(const CHAR16* string);
  EFI_STATUS read_key_stroke(EFI_INPUT_KEY* key);

 private:
  struct timed_key {
    EFI_INPUT_KEY key;
    uint64_t at;
  };
  fake_firmware& firmware_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out_;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in_;
  std::vector<std::u16string> writes_;
  std::deque<timed_key> keys_;
};
