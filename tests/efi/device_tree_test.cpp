// The kernel's device tree: what it holds for each kind of source, what each build
// failure prints and releases, and the firmware's tree from the configuration table.
#include <gtest/gtest.h>
#include <libfdt.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "efi/fdt/device_tree.h"
#include "support/kernel_tree_fixture.h"
#include "support/tree_fixtures.h"

namespace {

using bytes = std::vector<uint8_t>;

struct expected_property {
  const char* path;
  const char* name;
  std::optional<bytes> value;  // nullopt: must be absent
};

struct contents_case {
  const char* name;
  std::optional<source_tree_shape> source;  // nullopt: no source tree
  bool pass_size;                          // hand the source's size (else 0, unknown)
  const char* command_line;
  uint64_t initrd_addr;
  uint64_t initrd_size;
  std::vector<expected_property> expected;
};
void PrintTo(const contents_case& c, std::ostream* out) { *out << c.name; }

const source_tree_shape source_with_chosen = {
    .with_chosen = true,
    .chosen = {{"bootargs", text_value("from-firmware")},
               {"korva,initrd-start", be64(0x48000000)},
               {"korva,initrd-end", be64(0x48100000)},
               {"stdout-path", text_value("/pl011@9000000")}},
    .root = {{"#address-cells", be32(2)}, {"model", text_value("test board")}},
    .memory_reservations = 3,
};

const source_tree_shape source_without_chosen = {
    .root = {{"#address-cells", be32(1)}, {"#size-cells", be32(1)}},
};

const std::vector<contents_case> contents_cases = {
    {"empty_tree_gets_64_bit_cells",
     std::nullopt,
     false,
     "quiet",
     0,
     0,
     {{"/", "#address-cells", be32(2)},
      {"/", "#size-cells", be32(2)},
      {"/chosen", "bootargs", bytes{'q', 'u', 'i', 'e', 't', 0}},
      {"/chosen", "korva,initrd-start", std::nullopt},
      {"/chosen", "korva,initrd-end", std::nullopt}}},
    {"source_chosen_is_reused_and_keeps_what_is_not_replaced",
     source_with_chosen,
     true,
     "",
     0,
     0,
     {{"/", "model", text_value("test board")},
      {"/", "#size-cells", std::nullopt},
      {"/chosen", "bootargs", text_value("from-firmware")},
      {"/chosen", "korva,initrd-start", be64(0x48000000)},
      {"/chosen", "korva,initrd-end", be64(0x48100000)},
      {"/chosen", "stdout-path", text_value("/pl011@9000000")}}},
    {"command_line_and_initrd_replace_the_source_values",
     source_with_chosen,
     false,
     "console=ttyAMA0 root=/dev/vda",
     0x4C000000,
     0x00200000,
     {{"/chosen", "bootargs", text_value("console=ttyAMA0 root=/dev/vda")},
      {"/chosen", "korva,initrd-start", be64(0x4C000000)},
      {"/chosen", "korva,initrd-end", be64(0x4C200000)},
      {"/chosen", "stdout-path", text_value("/pl011@9000000")}}},
    {"chosen_is_added_and_initrd_end_is_a_64_bit_sum",
     source_without_chosen,
     true,
     nullptr,
     0xFFFFF000,
     0x2000,
     {{"/", "#address-cells", be32(1)},
      {"/", "#size-cells", be32(1)},
      {"/chosen", "bootargs", std::nullopt},
      {"/chosen", "korva,initrd-start", be64(0xFFFFF000)},
      {"/chosen", "korva,initrd-end", bytes{0, 0, 0, 1, 0, 0, 0x10, 0}}}},
};

class tree_contents_test : public kernel_tree_test, public ::testing::WithParamInterface<contents_case> {};

TEST_P(tree_contents_test, builds_the_kernel_tree) {
  const contents_case& c = GetParam();
  std::vector<uint64_t> source;
  if (c.source) source = make_source_tree(*c.source);

  install_arguments arguments;
  arguments.source_tree = c.source ? source.data() : nullptr;
  arguments.source_tree_size = c.source && c.pass_size ? tree_size(source) : 0;
  arguments.command_line = c.command_line;
  arguments.initrd_addr = c.initrd_addr;
  arguments.initrd_size = c.initrd_size;
  const install_result result = install(arguments);
  ASSERT_EQ(result.status, EFI_SUCCESS);

  // The tree: 2 MiB of loader data below 4 GiB, packed, no reservations, one /chosen.
  const fake_allocation* pages = fw().memory.page_allocation_at(result.new_tree);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->start, result.new_tree);
  EXPECT_EQ(pages->pages, 512u);
  EXPECT_EQ(pages->type, EfiLoaderData);
  void* kernel_tree = tree(result);
  ASSERT_EQ(fdt_check_header(kernel_tree), 0);
  EXPECT_LT(fdt_totalsize(kernel_tree), 0x10000u) << "not packed";
  EXPECT_EQ(fdt_num_mem_rsv(kernel_tree), 0);
  std::vector<std::string> children = root_children(kernel_tree);
  EXPECT_EQ(std::count(children.begin(), children.end(), "chosen"), 1);

  for (const expected_property& p : c.expected) {
    EXPECT_EQ(property_of(kernel_tree, p.path, p.name), p.value) << p.path << " " << p.name;
  }
  // Always there, with their final values.
  EXPECT_EQ(u64_property(kernel_tree, "/chosen", "korva,uefi-system-table"), address_of(system_table));
  EXPECT_EQ(exit_map(result).size(), fw().memory.descriptor_count());

  // The source tree is only read.
  if (c.source) {
    EXPECT_EQ(source, make_source_tree(*c.source));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, tree_contents_test, ::testing::ValuesIn(contents_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures while building ------------------------------------------------------------

enum class source_kind { none, bad_magic, truncated, too_large, no_room_for_properties };

struct failure_case {
  const char* name;
  source_kind source;
  const char* injected_service;  // nullptr: none
  unsigned injected_call;
  EFI_STATUS status;
  std::vector<std::string> messages;  // console lines, without prefix
  bool tree_allocated;                // the new-tree address was written
};
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

const std::vector<failure_case> failure_cases = {
    {"first_map_fetch",
     source_kind::none,
     "GetMemoryMap",
     1,
     EFI_DEVICE_ERROR,
     {"ERROR: Unable to retrieve UEFI memory map.\n"},
     false},
    {"tree_allocation",
     source_kind::none,
     "AllocatePages",
     1,
     EFI_LOAD_ERROR,
     {"Exiting boot services...\n", "ERROR: Unable to allocate memory for new device tree.\n"},
     false},
    {"invalid_header",
     source_kind::bad_magic,
     nullptr,
     0,
     EFI_LOAD_ERROR,
     {"Exiting boot services...\n", "ERROR: Device Tree header not valid!\n",
      "ERROR: Unable to construct new device tree.\n"},
     true},
    {"truncated_source",
     source_kind::truncated,
     nullptr,
     0,
     EFI_LOAD_ERROR,
     {"Exiting boot services...\n", "ERROR: Truncated device tree! foo!\n",
      "ERROR: Unable to construct new device tree.\n"},
     true},
    {"source_larger_than_2_mib",
     source_kind::too_large,
     nullptr,
     0,
     EFI_LOAD_ERROR,
     {"Exiting boot services...\n", "ERROR: Unable to construct new device tree.\n"},
     true},
    {"no_room_for_the_properties",
     source_kind::no_room_for_properties,
     nullptr,
     0,
     EFI_LOAD_ERROR,
     {"Exiting boot services...\n", "ERROR: Unable to construct new device tree.\n"},
     true},
};

class tree_failure_test : public kernel_tree_test, public ::testing::WithParamInterface<failure_case> {};

TEST_P(tree_failure_test, reports_and_releases_everything_it_took) {
  const failure_case& c = GetParam();
  std::vector<uint64_t> source;
  install_arguments arguments;
  arguments.command_line = "root=/dev/vda";
  switch (c.source) {
    case source_kind::none:
      break;
    case source_kind::bad_magic:
      source = make_source_tree({});
      reinterpret_cast<uint8_t*>(source.data())[0] ^= 0xFF;
      break;
    case source_kind::truncated:
      source = make_source_tree(source_with_chosen);
      arguments.source_tree_size = fdt_totalsize(source.data()) - 1;
      break;
    case source_kind::too_large:
      source = make_source_tree({.padding = 0x200000});
      break;
    case source_kind::no_room_for_properties:
      // Fits into the 2 MiB, but the command line does not fit beside it.
      source = make_source_tree({.padding = 0x200000 - 0x100});
      ASSERT_LT(fdt_totalsize(source.data()), 0x200000u);
      break;
  }
  if (!source.empty()) arguments.source_tree = source.data();
  if (c.injected_service) fw().fail_call(c.injected_service, c.injected_call, EFI_DEVICE_ERROR);

  install_result result = install(arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_FALSE(result.exit_called);
  std::string expected;
  for (const std::string& m : c.messages) expected += stub_line(m);
  EXPECT_EQ(fw().console.text(), expected);
  EXPECT_EQ(fw().exit_calls(), 0u);
  EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  EXPECT_EQ(result.new_tree != 0, c.tree_allocated);
}

INSTANTIATE_TEST_SUITE_P(cases, tree_failure_test, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(kernel_tree_test, a_source_size_equal_to_the_header_total_passes_the_truncation_test) {
  std::vector<uint64_t> source = make_source_tree(source_with_chosen);
  install_arguments arguments;
  arguments.source_tree = source.data();
  arguments.source_tree_size = fdt_totalsize(source.data());
  EXPECT_EQ(install(arguments).status, EFI_SUCCESS);
}

// ---- the firmware's tree ------------------------------------------------------------------

class firmware_tree_test : public efi_stub_test {};

TEST_F(firmware_tree_test, is_taken_from_the_configuration_table_when_its_header_is_valid) {
  std::vector<uint64_t> source = make_source_tree(source_with_chosen);
  void* table = fw().copy_to_firmware(source.data(), tree_size(source));
  size32 size = 0;
  EXPECT_EQ(find_firmware_device_tree(&size), nullptr) << "no table yet";
  EXPECT_EQ(size, 0u);

  fw().add_configuration_table(EFI_DTB_TABLE_GUID, table);
  EXPECT_EQ(find_firmware_device_tree(&size), table);
  EXPECT_EQ(size, fdt_totalsize(source.data()));
  EXPECT_EQ(fw().console.text(), "");
}

TEST_F(firmware_tree_test, a_table_with_a_bad_magic_is_ignored_with_a_message) {
  std::vector<uint64_t> source = make_source_tree({});
  reinterpret_cast<uint8_t*>(source.data())[3] = 0;
  fw().add_configuration_table(EFI_DTB_TABLE_GUID, fw().copy_to_firmware(source.data(), tree_size(source)));
  size32 size = 12345;
  EXPECT_EQ(find_firmware_device_tree(&size), nullptr);
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(fw().console.text(), stub_line("ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n"));
}

}  // namespace
