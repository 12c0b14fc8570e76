#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/console/console.h"
#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"

namespace {

class console_test : public efi_stub_test {};

struct utf8_case {
  const char* name;
  std::string text;
  std::vector<std::u16string> chunks;  // the OutputString calls
};

TEST_F(console_test, write_utf8_decodes_and_chunks) {
  const std::string a125(125, 'a');
  const std::vector<utf8_case> cases = {
      {"empty text: no call", "", {}},
      {"line feed gets a carriage return", "\n", {u"\r\n"}},
      {"carriage return is kept", "a\r\nb", {u"a\r\r\nb"}},
      {"300 bytes", std::string(300, 'x'),
       {std::u16string(126, u'x'), std::u16string(126, u'x'), std::u16string(48, u'x')}},
      {"CR LF pair at 125 stays in one chunk", a125 + "\nb", {std::u16string(125, u'a') + u"\r\n", u"b"}},
      {"surrogate pair at 125 stays in one chunk", a125 + "\xF0\x9F\x98\x80" "b",
       {std::u16string(125, u'a') + u"\U0001F600", u"b"}},
      {"valid two, three and four byte sequences", "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", {u"\u00E9\u20AC\U0010FFFF"}},
      {"over-long form", "\xC0\x80", {u"\u00C0\u0080"}},
      {"over-long three-byte form", "\xE0\x80\x80", {u"\u00E0\u0080\u0080"}},
      {"encoded surrogate", "\xED\xA0\x80", {u"\u00ED\u00A0\u0080"}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {u"\u00F4\u0090\u0080\u0080"}},
      {"lead byte at the end", "\xC3", {u"\u00C3"}},
      {"bytes after a rejected lead are read again", "\xE2\xC3\xA9", {u"\u00E2\u00E9"}},
      {"stray continuation and 0xF8..0xFF", "\x80\xF8\xFF", {u"\u0080\u00F8\u00FF"}},
  };
  for (const utf8_case& c : cases) {
    SCOPED_TRACE(c.name);
    fw().console.clear();
    console_write_utf8(c.text.c_str());
    EXPECT_EQ(fw().console.writes(), c.chunks);
  }
}

TEST_F(console_test, write_wide_returns_the_firmware_status) {
  fw().console.output_status = EFI_DEVICE_ERROR;
  EXPECT_EQ(console_write_wide(u"x"), EFI_DEVICE_ERROR);
  EXPECT_EQ(fw().console.writes(), std::vector<std::u16string>{u"x"});
}

using run_message = int32_t (*)();

struct message_case {
  const char* name;
  int32_t threshold;
  run_message run;
  std::string shown;  // the console text, as UTF-8
  int32_t result;
};

const std::string text_255(255, 't');

TEST_F(console_test, log_message_filters_prefixes_and_truncates) {
  const std::vector<message_case> cases = {
      {"info shown at 7", 7, [] { return log_message(LEVEL_INFO "Booting\n"); }, "EFI stub: Booting\r\n", 8},
      {"debug hidden at 7", 7, [] { return log_message(LEVEL_DEBUG "DEBUG: x\n"); }, "", 0},
      {"debug shown at 10", 10, [] { return log_message(LEVEL_DEBUG "DEBUG: x\n"); }, "EFI stub: DEBUG: x\r\n", 9},
      {"info shown at 10", 10, [] { return log_message(LEVEL_INFO "i\n"); }, "EFI stub: i\r\n", 2},
      {"error shown at 4", 4, [] { return log_message(LEVEL_ERROR "ERROR: e\n"); }, "EFI stub: ERROR: e\r\n", 9},
      {"warning hidden at 4", 4, [] { return log_message(LEVEL_WARNING "WARNING: w\n"); }, "", 0},
      {"level 0 shown at 4", 4, [] { return log_message("\x01" "0z"); }, "EFI stub: z", 1},
      {"no marker at 4", 4, [] { return log_message("Mode %3u\n", 2); }, "Mode   2\r\n", 9},
      {"no marker at 7", 7, [] { return log_message("plain"); }, "plain", 5},
      {"no marker at 10", 10, [] { return log_message("plain"); }, "plain", 5},
      {"SOH alone", 7, [] { return log_message("\x01"); }, "\x01", 1},
      {"SOH and a digit above 7", 7, [] { return log_message("\x01" "8X\n"); }, "\x01" "8X\r\n", 4},
      {"SOH and c", 7, [] { return log_message("\x01" "cC\n"); }, "C\r\n", 2},
      {"arguments", 7, [] { return log_message(LEVEL_ERROR "ERROR: %s %d\n", "x", -5); }, "EFI stub: ERROR: x -5\r\n", 12},
      {"unsupported conversion ends the text", 7, [] { return log_message(LEVEL_INFO "abc%qdef"); }, "EFI stub: abc", 3},
      {"255 bytes fit", 7, [] { return log_message(LEVEL_INFO "%s", text_255.c_str()); }, "EFI stub: " + text_255, 255},
      {"256 bytes are cut", 7, [] { return log_message(LEVEL_INFO "%sX", text_255.c_str()); },
       "EFI stub: " + text_255 + "[Message truncated]\r\n", -1},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.name);
    fw().console.clear();
    stub_settings.log_level = c.threshold;
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(fw().console.text(), c.shown);
  }
}

TEST_F(console_test, the_prefix_is_a_write_of_its_own) {
  log_message(LEVEL_INFO "x\n");
  EXPECT_EQ(fw().console.writes(), (std::vector<std::u16string>{u"EFI stub: ", u"x\r\n"}));
}

TEST_F(console_test, a_hidden_message_reads_no_argument_and_makes_no_call) {
  // A null %s argument would print "(null)"; a bad pointer would crash if it were read.
  EXPECT_EQ(log_message(LEVEL_DEBUG "DEBUG: %s\n", reinterpret_cast<const char*>(1)), 0);
  EXPECT_TRUE(fw().console.writes().empty());
  EXPECT_EQ(fw().call_count("ConOut.OutputString"), 0u);
}

}  // namespace
