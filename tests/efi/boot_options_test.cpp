#include <gtest/gtest.h>

#include <string>

#include "efi/cmdline/boot_options.h"
#include "efi/cmdline/graphics_request.h"
#include "efi/firmware.h"
#include "efi/stub_settings.h"
#include "support/efi_stub_test.h"

namespace {

class boot_options_test : public efi_stub_test {
 protected:
  boot_options_test() { graphics_request = {}; }
};

std::string describe(const stub_settings_record& s) {
  return "log_level " + std::to_string(s.log_level) + " nokaslr " + std::to_string(s.nokaslr) + " noinitrd " +
         std::to_string(s.noinitrd) + " nochunk " + std::to_string(s.nochunk) + " novamap " +
         std::to_string(s.novamap) + " disable_early_pci_dma " + std::to_string(s.disable_early_pci_dma);
}

// Each case starts from the values at load with nokaslr cleared, so that "nokaslr" shows.
struct options_case {
  std::string line;
  stub_settings_record expected;
  int32_t graphics_kind = graphics_request_none;
};

constexpr stub_settings_record start = {7, 0, 0, 0, 0, 0};
constexpr stub_settings_record with_log_level(int32_t level) { return {level, 0, 0, 0, 0, 0}; }

const options_case options_cases[] = {
    {"", start},
    {" \t\r\n ", start},
    {"root=/dev/vda2 console=ttyAMA0", start},
    {"nokaslr", {7, 1, 0, 0, 0, 0}},
    {"nokaslr=0", {7, 1, 0, 0, 0, 0}},
    {"quiet", with_log_level(4)},
    {"quiet=yes", with_log_level(4)},
    {"\"quiet\"", with_log_level(4)},
    {"QUIET xquiet quietx", start},
    {"noinitrd", {7, 0, 1, 0, 0, 0}},
    {"root=/dev/vda2 quiet", with_log_level(4)},
    // "efi": every list assigns nochunk and novamap.
    {"efi=nochunk", {7, 0, 0, 1, 0, 0}},
    {"efi=novamap", {7, 0, 0, 0, 1, 0}},
    {"efi=debug", with_log_level(10)},
    {"quiet efi=debug", with_log_level(10)},
    {"efi=debug quiet", with_log_level(4)},
    {"efi=novamap,nochunk,debug", {10, 0, 0, 1, 1, 0}},
    {"efi=novamap efi=debug", with_log_level(10)},
    {"efi=novamap,nochunk efi=", start},
    {"efi=novamap efi", {7, 0, 0, 0, 1, 0}},
    {"efi=NOVAMAP efi=novamapx,xnovamap", start},
    {"efi=,novamap,", {7, 0, 0, 0, 1, 0}},
    {"efi=\"novamap,debug\"", {10, 0, 0, 0, 1, 0}},
    {"\"efi=novamap,debug\"", {10, 0, 0, 0, 1, 0}},
    {"efi=disable_early_pci_dma", {7, 0, 0, 0, 0, 1}},
    {"efi=disable_early_pci_dma,no_disable_early_pci_dma", start},
    {"efi=no_disable_early_pci_dma,disable_early_pci_dma", start},
    {"efi=disable_early_pci_dma efi=novamap", {7, 0, 0, 0, 1, 1}},
    {"efi=disable_early_pci_dma efi=no_disable_early_pci_dma", start},
    // "--" ends the parsing; "--=x" is an ordinary argument.
    {"quiet -- noinitrd", with_log_level(4)},
    {"--=x noinitrd", {7, 0, 1, 0, 0, 0}},
    {"\"--\" noinitrd", start},
    // "video" needs a value that begins with "efifb:".
    {"video=efifb:auto", start, graphics_request_auto},
    {"video=efifb:", start},
    {"video=efifb", start},
    {"video=other:auto", start},
    {"video", start},
    {"video=\"efifb:list\"", start, graphics_request_list},
    {"video=efifb:mode=1 video=efifb:800x600", start, graphics_request_resolution},
    // White space by byte class: 0xA0 ends an argument, also inside U+00E0 (C3 A0).
    {"x\xC3\xA0quiet", with_log_level(4)},
    {"noinitrd\xC2\xA0quiet", with_log_level(4)},  // the name before is "noinitrd\xC2"
};

TEST_F(boot_options_test, options_set_the_settings_and_the_graphics_request) {
  for (const options_case& c : options_cases) {
    stub_settings = start;
    graphics_request = {};
    const std::string line = c.line;
    EXPECT_EQ(parse_boot_options(line.c_str()), EFI_SUCCESS) << c.line;
    EXPECT_EQ(describe(stub_settings), describe(c.expected)) << '"' << c.line << '"';
    EXPECT_EQ(graphics_request.kind, c.graphics_kind) << '"' << c.line << '"';
    EXPECT_EQ(line, c.line) << "the line itself is not changed";
  }
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

TEST_F(boot_options_test, a_line_without_options_keeps_the_values_at_load) {
  const std::string before = describe(stub_settings);
  EXPECT_EQ(parse_boot_options("console=ttyAMA0 root=/dev/vda2"), EFI_SUCCESS);
  EXPECT_EQ(describe(stub_settings), before);
}

TEST_F(boot_options_test, only_the_first_1023_bytes_are_parsed) {
  UINTN copy_size = 0;
  fw().hooks.AllocatePool = [&](EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    EXPECT_EQ(type, EfiLoaderData);
    copy_size = size;
    return fw().memory.allocate_pool(type, size, buffer);
  };
  // "quiet" ends at byte 1023: whole in the working copy.
  const std::string fits = std::string(1017, 'a') + " quiet";
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_EQ(parse_boot_options(fits.c_str()), EFI_SUCCESS);
  EXPECT_EQ(stub_settings.log_level, 4);
  EXPECT_EQ(copy_size, 1024u);

  // One byte more: the copy ends in "quie".
  stub_settings.log_level = 7;
  const std::string cut = std::string(1018, 'a') + " quiet";
  EXPECT_EQ(parse_boot_options(cut.c_str()), EFI_SUCCESS);
  EXPECT_EQ(stub_settings.log_level, 7);
  EXPECT_EQ(copy_size, 1024u);

  EXPECT_EQ(parse_boot_options("quiet"), EFI_SUCCESS);
  EXPECT_EQ(copy_size, 6u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
}

TEST_F(boot_options_test, a_failed_allocation_is_returned_and_changes_nothing) {
  fw().fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
  const std::string before = describe(stub_settings);
  EXPECT_EQ(parse_boot_options("quiet noinitrd efi=debug"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(describe(stub_settings), before);
  EXPECT_EQ(fw().call_count("FreePool"), 0u);
}

TEST_F(boot_options_test, a_null_line_allocates_nothing) {
  EXPECT_EQ(parse_boot_options(nullptr), EFI_SUCCESS);
  EXPECT_EQ(fw().call_count("AllocatePool"), 0u);
}

}  // namespace
