#include "support/fake_console.h"

#include "support/fake_firmware.h"

std::string utf8_of(const std::u16string& text) {
  std::string out;
  auto put = [&](uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if ((unit & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
      put(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if ((unit & 0xF800) == 0xD800) {
      put(0xFFFD);
    } else {
      put(unit);
    }
  }
  return out;
}

std::u16string utf16_of(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = uint8_t(text[i]);
    uint32_t cp = b;
    size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (length > 1) cp = b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
    i += length;
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

namespace {

EFI_STATUS EFIAPI out_reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, BOOLEAN) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("ConOut.Reset", fake_phase::boot)) return *answer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI out_output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("ConOut.OutputString", fake_phase::boot)) return *answer;
  if (fw.hooks.OutputString) return fw.hooks.OutputString(self, string);
  if (self != fw.console.out()) fw.report_error("OutputString called with another protocol's This");
  return fw.console.output_string(string);
}

EFI_STATUS EFIAPI in_reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, BOOLEAN) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("ConIn.Reset", fake_phase::boot)) return *answer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI in_read_key_stroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  fake_firmware& fw = fake_firmware::current();
  if (auto answer = fw.enter("ConIn.ReadKeyStroke", fake_phase::boot)) return *answer;
  if (fw.hooks.ReadKeyStroke) return fw.hooks.ReadKeyStroke(self, key);
  return fw.console.read_key_stroke(key);
}

void EFIAPI unused_text_service() { fake_firmware::current().report_error("an unmodelled console service was called"); }

}  // namespace

fake_console::fake_console(fake_firmware& firmware) : firmware_(firmware) {
  out_ = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(firmware.memory.firmware_allocate(sizeof *out_));
  out_->Reset = out_reset;
  out_->OutputString = out_output_string;
  out_->TestString = out_->QueryMode = out_->SetMode = out_->SetAttribute = out_->ClearScreen =
      out_->SetCursorPosition = out_->EnableCursor = unused_text_service;
  in_ = static_cast<EFI_SIMPLE_TEXT_INPUT_PROTOCOL*>(firmware.memory.firmware_allocate(sizeof *in_));
  in_->Reset = in_reset;
  in_->ReadKeyStroke = in_read_key_stroke;
}

std::string fake_console::text() const {
  std::u16string all;
  for (const std::u16string& w : writes_) all += w;
  return utf8_of(all);
}

void fake_console::queue_key(EFI_INPUT_KEY key, uint64_t at) { keys_.push_back({key, at}); }

bool fake_console::next_key_time(uint64_t* at) const {
  if (keys_.empty()) return false;
  *at = keys_.front().at;
  return true;
}

EFI_STATUS fake_console::output_string(const CHAR16* string) {
  if (string == nullptr) return EFI_INVALID_PARAMETER;
  writes_.emplace_back(string);
  return output_status;
}

EFI_STATUS fake_console::read_key_stroke(EFI_INPUT_KEY* key) {
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  if (!key_ready(firmware_.clock.now())) return EFI_NOT_READY;
  *key = keys_.front().key;
  keys_.pop_front();
  return EFI_SUCCESS;
}
