#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "efi/cmdline/arguments.h"
#include "efi/cmdline/text.h"

namespace {

using argument = std::pair<std::string, std::optional<std::string>>;

// Splits a whole line the way the option parser walks it.
std::vector<argument> split_line(const std::string& line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  std::vector<argument> arguments;
  char* position = skip_white_space(text.data());
  while (*position != '\0') {
    char* param;
    char* value;
    char* next = split_next_argument(position, &param, &value);
    EXPECT_GT(next, position);
    position = next;
    arguments.emplace_back(param, value ? std::optional<std::string>(value) : std::nullopt);
  }
  return arguments;
}

struct split_case {
  std::string line;
  std::vector<argument> expected;
};

const std::optional<std::string> none;

const split_case split_cases[] = {
    {"", {}},
    {" \t\r\n ", {}},
    {"quiet", {{"quiet", none}}},
    {"  root=/dev/vda1   quiet ", {{"root", "/dev/vda1"}, {"quiet", none}}},
    {"a==b", {{"a", "=b"}}},
    {"=x", {{"=x", none}}},
    {"==x", {{"=", "x"}}},
    {"a=", {{"a", ""}}},
    {"a=b=c", {{"a", "b=c"}}},
    // Quoted values lose their quotes and keep inner white space.
    {"efi=\"novamap,debug\" quiet", {{"efi", "novamap,debug"}, {"quiet", none}}},
    {"msg=\"a b\"c", {{"msg", "a b\"c"}}},
    {"msg=\"\"", {{"msg", ""}}},
    {"msg=\"", {{"msg", ""}}},
    // Quotes inside a word only group; they stay.
    {"a\"b c\"d e", {{"a\"b c\"d", none}, {"e", none}}},
    {"a=x\"y z\"", {{"a", "x\"y z\""}}},
    // A whole argument in quotes.
    {"\"a b\" c", {{"a b", none}, {"c", none}}},
    {"\"a=b c\"", {{"a", "b c"}}},
    {"\"", {{"", none}}},
    {"\"\" x", {{"", none}, {"x", none}}},
    // An unbalanced quote takes the rest of the line.
    {"a=\"b c d", {{"a", "b c d"}}},
    // Every white-space byte separates, also 0xA0 inside a UTF-8 character.
    {"a\tb\vc\fd\re\nf", {{"a", none}, {"b", none}, {"c", none}, {"d", none}, {"e", none}, {"f", none}}},
    {"x\xC3\xA0y", {{"x\xC3", none}, {"y", none}}},
    {"--=x --", {{"--", "x"}, {"--", none}}},
};

TEST(SplitNextArgument, Lines) {
  for (const split_case& c : split_cases) EXPECT_EQ(split_line(c.line), c.expected) << '"' << c.line << '"';
}

TEST(SkipWhiteSpace, StopsAtNul) {
  const char text[] = " \t\xA0";
  EXPECT_EQ(skip_white_space(text), text + 3);
}

struct list_case {
  const char* list;
  const char* item;
  bool expected;
};

constexpr list_case list_cases[] = {
    {"novamap", "novamap", true},
    {"debug,novamap", "novamap", true},
    {",novamap,", "novamap", true},
    {"novamap,debug", "novamap", true},
    {"NOVAMAP", "novamap", false},
    {"novamapx", "novamap", false},
    {"xnovamap", "novamap", false},
    {"nova", "novamap", false},
    {"", "novamap", false},
    {"no_disable_early_pci_dma", "disable_early_pci_dma", false},
    {"disable_early_pci_dma", "no_disable_early_pci_dma", false},
};

TEST(OptionListContains, WholeItemsOnly) {
  for (const list_case& c : list_cases)
    EXPECT_EQ(option_list_contains(c.list, c.item), c.expected) << '"' << c.list << "\" / " << c.item;
}

TEST(StartsWith, WholePrefixCaseSensitive) {
  EXPECT_TRUE(starts_with("efifb:auto", "efifb:"));
  EXPECT_TRUE(starts_with("auto", ""));
  EXPECT_FALSE(starts_with("efifb", "efifb:"));
  EXPECT_FALSE(starts_with("EFIFB:", "efifb:"));
}

}  // namespace
