#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "efi/cmdline/load_options.h"
#include "efi/firmware.h"
#include "support/efi_stub_test.h"

namespace {

class load_options_test : public efi_stub_test {
 protected:
  // Converts the load options as they stand; checks the buffer and returns the text.
  std::string convert(int32_t* line_size) {
    char* line = load_options_to_utf8(fw().loaded_image(), line_size);
    EXPECT_NE(line, nullptr);
    if (line == nullptr) return "<null>";
    const fake_allocation* block = fw().memory.pool_block(line);
    EXPECT_NE(block, nullptr);
    if (block != nullptr) {
      EXPECT_EQ(block->type, EfiLoaderData);
      EXPECT_EQ(block->pool_size, uint64_t(*line_size));
    }
    std::string text(line);
    boot_services()->FreePool(line);
    return text;
  }
};

std::string too_long(int cut) {
  return "EFI stub: ERROR: Command line is too long: truncated to " + std::to_string(cut) + " bytes\r\n";
}

std::u16string units(size_t count, char16_t unit) { return std::u16string(count, unit); }
std::string bytes(size_t count, char byte) { return std::string(count, byte); }

struct line_case {
  const char* what;
  std::u16string options;        // the load options, exactly these units (no NUL added)
  std::string expected;          // the UTF-8 text
  int32_t line_size;             // its buffer size (count + 1)
  std::optional<int> cut = {};   // the "too long" message's number
  uint32_t extra_bytes = 0;      // bytes behind the units that LoadOptionsSize counts
};

const std::u16string lone_high(1, char16_t(0xD800));
const std::u16string lone_low(1, char16_t(0xDC00));
const std::u16string grinning(u"\U0001F600");  // a surrogate pair, 4 bytes in UTF-8

const line_case line_cases[] = {
    {"empty", u"", "", 1},
    {"one odd byte", u"", "", 1, {}, 1},
    {"terminated, with units behind the 0x0000", std::u16string(u"root=x quiet") + u'\0' + u"more", "root=x quiet", 13},
    {"no terminator", u"root=x", "root=x", 7},
    {"an odd last byte is ignored", u"abc", "abc", 4, {}, 1},
    {"a line feed ends the line", u"a b\nc", "a b", 4},
    {"a line feed ends it inside quotes too", u"a=\"b\nc\"", "a=\"b", 5},
    {"carriage returns stay", u"a\rb", "a\rb", 4},
    {"two- and three-byte characters", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", 6},
    {"a surrogate pair", u"a" + grinning, "a\xF0\x9F\x98\x80", 6},
    {"a lone low surrogate", u"a" + lone_low, "a\xEF\xBF\xBD", 5},
    {"a lone high surrogate before a letter", u"a" + lone_high + u"c", "a\xEF\xBF\xBD" "c", 6},
    {"a high surrogate as the last unit is left out", u"ab" + lone_high, "ab", 3},
    // Counted with 3 bytes, but the conversion takes a high surrogate only with 4 bytes of room.
    {"a lone high surrogate before the terminator", u"ab" + lone_high + u'\0', "ab", 6},
    // The limit: 1023 bytes fit.
    {"1023 letters", units(1023, u'a'), bytes(1023, 'a'), 1024},
    {"1024 letters", units(1024, u'a'), "", 1, 0},
    {"1023 letters and a space", units(1023, u'a') + u" ", bytes(1023, 'a'), 1024, 1023},
    {"cut at the last space below 1024",
     units(600, u'a') + u" " + units(600, u'b'), bytes(600, 'a'), 601, 600},
    {"cut at a space at byte 1022", units(1022, u'a') + u" b", bytes(1022, 'a'), 1023, 1022},
    {"spaces inside quotes are no cut points",
     u"x=\"" + units(150, u'a') + u" " + units(150, u'b') + u"\" " + units(800, u'y'),
     "x=\"" + bytes(150, 'a') + " " + bytes(150, 'b') + "\"", 306, 305},
    {"only quoted spaces: nothing kept", u"x=\"a " + units(1100, u'b'), "", 1, 0},
    {"a tab is a cut point", units(10, u'a') + u"\t" + units(1100, u'b'), bytes(10, 'a'), 11, 10},
    {"U+00A0 is no cut point", units(10, u'a') + u"\u00a0" + units(1100, u'b'), "", 1, 0},
    // Multi-byte characters at the limit: the limit counts UTF-8 bytes.
    {"341 euro signs", units(341, u'\u20ac'), [] { std::string s; for (int i = 0; i < 341; ++i) s += "\xE2\x82\xAC"; return s; }(), 1024},
    {"342 euro signs", units(342, u'\u20ac'), "", 1, 0},
    {"a two-byte character ending at byte 1023", units(1021, u'a') + u"\u00e9", bytes(1021, 'a') + "\xC3\xA9", 1024},
    {"a two-byte character reaching byte 1024",
     units(100, u'a') + u" " + units(921, u'a') + u"\u00e9", bytes(100, 'a'), 101, 100},
    {"a surrogate pair ending at byte 1023", u" " + units(1018, u'a') + grinning,
     " " + bytes(1018, 'a') + "\xF0\x9F\x98\x80", 1024},
    {"a surrogate pair reaching byte 1024", units(1019, u'a') + u" " + grinning, bytes(1019, 'a'), 1020, 1019},
    {"a lone high surrogate before the cut", units(10, u'a') + lone_high + u" " + units(1100, u'b'),
     bytes(10, 'a'), 14, 13},
};

TEST_F(load_options_test, load_options_become_the_command_line) {
  for (const line_case& c : line_cases) {
    restart_firmware();
    std::string raw(reinterpret_cast<const char*>(c.options.data()), c.options.size() * 2);
    raw.append(c.extra_bytes, '\x41');
    fw().set_load_options_bytes(raw.data(), uint32_t(raw.size()));
    int32_t line_size = -1;
    EXPECT_EQ(convert(&line_size), c.expected) << c.what;
    EXPECT_EQ(line_size, c.line_size) << c.what;
    EXPECT_EQ(fw().console.text(), c.cut ? too_long(*c.cut) : "") << c.what;
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << c.what;
  }
}

TEST_F(load_options_test, no_load_options_give_an_empty_line) {
  fw().set_load_options_bytes(nullptr, 0);
  fw().loaded_image()->LoadOptionsSize = 64;
  int32_t line_size = -1;
  EXPECT_EQ(convert(&line_size), "");
  EXPECT_EQ(line_size, 1);
}

// LoadOptionsSize is whatever the boot entry says; the reads stop at the terminator, the
// line feed or the limit, inside the real buffer (the fake firmware poisons the rest).
TEST_F(load_options_test, a_size_beyond_the_buffer_reads_no_further_than_the_text) {
  const std::u16string terminated = std::u16string(u"quiet") + u'\0';
  const std::u16string long_text = units(600, u'a') + u" " + units(600, u'b');
  for (const std::u16string* options : {&terminated, &long_text}) {
    restart_firmware();
    fw().set_load_options_bytes(options->data(), uint32_t(options->size() * 2));
    fw().loaded_image()->LoadOptionsSize = 0xFFFFFFFF;
    int32_t line_size = -1;
    std::string line = convert(&line_size);
    EXPECT_EQ(line, options == &terminated ? "quiet" : bytes(600, 'a'));
  }
}

TEST_F(load_options_test, a_failed_allocation_returns_null_and_keeps_the_size) {
  fw().set_load_options(u"quiet");
  fw().fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
  int32_t line_size = 77;
  EXPECT_EQ(load_options_to_utf8(fw().loaded_image(), &line_size), nullptr);
  EXPECT_EQ(line_size, 77);
  EXPECT_EQ(fw().console.text(), "");
}

}  // namespace
