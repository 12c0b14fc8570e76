// The firmware boot as a whole: the hand-over after a complete run, every failing step
// with its message, status and releases, the failures the boot survives, the runtime
// mapping policy and the RAM disk's ceiling.
#include <gtest/gtest.h>
#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "efi/cpu_mode/boot_cpu_mode_record.h"
#include "efi/entry/boot_sequence.h"
#include "efi/entry/initrd_window.h"
#include "efi/entry/properties_table.h"
#include "efi/entry/rt_properties_table.h"
#include "efi/entry/runtime_policy.h"
#include "efi/fdt/runtime_map.h"
#include "efi/stub_settings.h"
#include "efi/graphics/framebuffer_info.h"
#include "support/file_system_fake.h"
#include "support/gop_fake.h"
#include "support/load_file2_fake.h"
#include "support/kernel_tree_fixture.h"
#include "support/release_log.h"
#include "support/tree_fixtures.h"

namespace {

constexpr char command_line[] = "console=ttyAMA0 root=/dev/vda";
constexpr size32 kernel_region_bytes = 0x2000000;
constexpr size32 ram_disk_bytes = 0x3000;

struct boot_outcome {
  bool handed_over;
  EFI_STATUS status;
  fake_handover_taken handover;
};

class boot_sequence_test : public efi_stub_test {
 public:
  boot_sequence_test() {
    runtime_map_one_to_one = 0;
    fw().set_load_options(u"console=ttyAMA0 root=/dev/vda");
  }

  boot_outcome boot() {
    try {
      const EFI_STATUS status = uefi_image_entry(fw().image_handle(), system_table);
      return {false, status, {}};
    } catch (const fake_handover_taken& handover) {
      return {true, EFI_SUCCESS, handover};
    }
  }

  // A valid tree in firmware memory, offered in the configuration table.
  void offer_firmware_tree(const source_tree_shape& shape) {
    std::vector<uint64_t> tree = make_source_tree(shape);
    firmware_tree_ = fw().copy_to_firmware(tree.data(), tree_size(tree));
    fw().add_configuration_table(EFI_DTB_TABLE_GUID, firmware_tree_);
  }

  // A graphics output on its own handle (with the console), for a frame-buffer record.
  void add_graphics_output() {
    gop_ = std::make_unique<fake_gop>(fw(), std::vector<fake_gop_mode>{bgr_mode(800, 600)}, 0);
    gop_->install(fw(), true);
  }

  // Every allocation the stub still holds must be an installed configuration table.
  void expect_only_tables_left(const std::vector<EFI_GUID>& tables) {
    std::vector<fake_allocation> live = fw().memory.live_allocations();
    EXPECT_EQ(live.size(), tables.size()) << fw().memory.describe_live_allocations();
    for (const EFI_GUID& guid : tables) {
      void* table = fw().configuration_table(guid);
      ASSERT_NE(table, nullptr) << "table " << std::hex << guid.Data1 << " missing";
      EXPECT_NE(fw().memory.pool_block(table), nullptr);
    }
  }

  // A volume on the image's device with a "dtb=" file.
  void add_tree_file(const std::u16string& name) {
    files_ = std::make_unique<fake_file_system>(fw());
    std::vector<uint64_t> tree = make_source_tree({});
    fake_file file;
    file.contents.assign(reinterpret_cast<const uint8_t*>(tree.data()),
                         reinterpret_cast<const uint8_t*>(tree.data()) + tree_size(tree));
    files_->add_file(name, file);
  }
  // A RAM disk offered on the vendor media device path.
  void add_initrd() {
    initrd_ = std::make_unique<fake_initrd_provider>(fw(), std::vector<uint8_t>(ram_disk_bytes, 0x5A));
  }

  void* firmware_tree_ = nullptr;
  std::unique_ptr<fake_gop> gop_;
  std::unique_ptr<fake_file_system> files_;
  std::unique_ptr<fake_initrd_provider> initrd_;
};

std::string lines(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += stub_line(m);
  return text;
}

// True when every message occurs in text, in this order.
bool in_order(const std::string& text, const std::vector<std::string>& messages) {
  size_t position = 0;
  for (const std::string& m : messages) {
    position = text.find(stub_line(m), position);
    if (position == std::string::npos) return false;
    position += m.size();
  }
  return true;
}

// ---- the complete boot ----------------------------------------------------------------

TEST_F(boot_sequence_test, a_complete_boot_hands_the_kernel_address_and_the_new_tree_to_the_boot_wrapper) {
  offer_firmware_tree({.with_chosen = true, .chosen = {{"bootargs", text_value("firmware")}}});
  const boot_outcome outcome = boot();
  ASSERT_TRUE(outcome.handed_over) << fw().console.text();
  EXPECT_EQ(fake_boot_wrapper.handover_calls, 1u);
  EXPECT_TRUE(fw().boot_services_ended());

  const std::string text = fw().console.text();
  EXPECT_TRUE(in_order(text, {"Entering in SVC mode with MMU enabled\n", "Booting Korva Kernel...\n",
                              "Using DTB from configuration table\n", "Exiting boot services...\n"}))
      << text;
  EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;

  // The kernel address: 0x8000 into a 2 MiB block, inside the reserved loader data.
  const fake_handover_taken& handover = outcome.handover;
  EXPECT_EQ(handover.kernel_address % 0x200000, 0x8000u);
  const fake_allocation* region = fw().memory.page_allocation_at(handover.kernel_address);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->type, EfiLoaderData);
  EXPECT_EQ(region->start, handover.kernel_address - 0x5000);
  EXPECT_EQ(region->pages * 4096, kernel_region_bytes);

  // The new tree, not the firmware's, with its packed size.
  void* tree = pointer_to(handover.tree_address);
  EXPECT_NE(tree, firmware_tree_);
  ASSERT_EQ(fdt_check_header(tree), 0);
  EXPECT_EQ(handover.tree_size, fdt_totalsize(tree));
  EXPECT_EQ(property_of(tree, "/chosen", "bootargs"), text_value(command_line));
  EXPECT_EQ(u64_property(tree, "/chosen", "korva,uefi-system-table"), address_of(system_table));
  EXPECT_EQ(fw().runtime.virtual_map_calls.size(), 1u);

  // The processor-mode record is completed after the exit.
  const auto* record =
      static_cast<const boot_cpu_mode_record*>(fw().configuration_table(KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->exit_cpsr, fake_cpu.cpsr);
  EXPECT_EQ(record->exit_control, fake_cpu.sctlr);

  // The empty memory-reservation record.
  const void* memreserve = fw().configuration_table(KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID);
  ASSERT_NE(memreserve, nullptr);
  const fake_allocation* block = fw().memory.pool_block(memreserve);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->type, EfiLoaderData);
  EXPECT_EQ(block->pool_size, 16u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(memreserve), static_cast<const uint8_t*>(memreserve) + 16),
            std::vector<uint8_t>(16, 0));
}

TEST_F(boot_sequence_test, the_ram_disk_reaches_the_tree_unless_noinitrd_is_given) {
  for (const bool noinitrd : {false, true}) {
    SCOPED_TRACE(noinitrd ? "noinitrd" : "with a RAM disk");
    initrd_.reset();
    restart_firmware();
    fw().set_load_options(noinitrd ? u"noinitrd root=/dev/vda" : u"root=/dev/vda");
    add_initrd();
    const boot_outcome outcome = boot();
    ASSERT_TRUE(outcome.handed_over) << fw().console.text();
    void* tree = pointer_to(outcome.handover.tree_address);
    EXPECT_EQ(initrd_->calls.empty(), noinitrd);
    const auto start = u64_property(tree, "/chosen", "korva,initrd-start");
    const auto end = u64_property(tree, "/chosen", "korva,initrd-end");
    if (noinitrd) {
      EXPECT_FALSE(start.has_value());
      EXPECT_FALSE(end.has_value());
      continue;
    }
    ASSERT_TRUE(start && end);
    EXPECT_EQ(*end - *start, ram_disk_bytes);
    // Below the ceiling: 512 MiB above the kernel address's 4 MiB block.
    EXPECT_LE(*end - 1, initrd_ceiling(outcome.handover.kernel_address));
    const fake_allocation* pages = fw().memory.page_allocation_at(address32(*start));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->type, EfiLoaderData);
  }
}

// ---- every step that ends the boot ---------------------------------------------------------

enum class left_behind { tables_only, everything };

struct failing_step {
  const char* name;
  std::function<void(boot_sequence_test&, fake_firmware&)> arrange;
  EFI_STATUS status;
  std::vector<std::string> messages;  // the whole console output
  std::vector<std::string> releases;  // after the last message: "kernel region", "command line", ...
  std::vector<EFI_GUID> tables;       // configuration tables of the stub that stay installed
  left_behind left;
  std::u16string load_options = u"console=ttyAMA0 root=/dev/vda";
};
void PrintTo(const failing_step& c, std::ostream* out) { *out << c.name; }

// Fails the first call of service made after the console has shown text.
void fail_after(fake_firmware& fw, const std::string& text, const char* service) {
  auto armed = std::make_shared<bool>(true);
  auto failing = [&fw, text, armed]() {
    if (*armed && fw.console.text().find(stub_line(text)) != std::string::npos) {
      *armed = false;
      return true;
    }
    return false;
  };
  if (std::string(service) == "AllocatePool") {
    fw.hooks.AllocatePool = [&fw, failing](EFI_MEMORY_TYPE type, UINTN size, void** buffer) -> EFI_STATUS {
      if (failing()) return EFI_OUT_OF_RESOURCES;
      return fw.memory.allocate_pool(type, size, buffer);
    };
  } else {
    fw.hooks.GetMemoryMap = [&fw, failing](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key, UINTN* stride,
                                            UINT32* version) -> EFI_STATUS {
      if (failing()) return EFI_DEVICE_ERROR;
      return fw.memory.get_memory_map(size, map, key, stride, version);
    };
  }
}

const std::string entering = "Entering in SVC mode with MMU enabled\n";
const std::string booting = "Booting Korva Kernel...\n";
const std::string exiting = "Exiting boot services...\n";
const std::string update_failed = "ERROR: Failed to update FDT and exit boot services\n";

const std::vector<failing_step> failing_steps = {
    {"system_table_signature",
     [](boot_sequence_test&, fake_firmware& fw) { fw.system_table()->Hdr.Signature ^= 1; },
     EFI_INVALID_PARAMETER,
     {},
     {},
     {},
     left_behind::tables_only},
    {"processor_without_lpae",
     [](boot_sequence_test&, fake_firmware&) { fake_cpu.id_mmfr0 = 0x10201104; },
     EFI_UNSUPPORTED,
     {entering, "ERROR: This LPAE kernel is not supported by your CPU\n"},
     {"processor-mode record"},
     {},
     left_behind::tables_only},
    {"loaded_image_protocol",
     [](boot_sequence_test&, fake_firmware& fw) { fw.fail_call("HandleProtocol", 1, EFI_UNSUPPORTED); },
     EFI_UNSUPPORTED,
     {entering, "ERROR: Failed to get loaded image protocol\n"},
     {},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID},
     left_behind::tables_only},
    {"command_line_allocation",
     [](boot_sequence_test&, fake_firmware& fw) { fw.fail_call("AllocatePool", 2, EFI_OUT_OF_RESOURCES); },
     EFI_OUT_OF_RESOURCES,
     {entering, "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n"},
     {},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID},
     left_behind::tables_only},
    {"options_working_copy",
     [](boot_sequence_test&, fake_firmware& fw) { fw.fail_call("AllocatePool", 3, EFI_DEVICE_ERROR); },
     EFI_DEVICE_ERROR,
     {entering, "ERROR: Failed to parse options\n"},
     {"command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID},
     left_behind::tables_only},
    {"kernel_region",
     [](boot_sequence_test&, fake_firmware& fw) { fail_after(fw, booting, "GetMemoryMap"); },
     EFI_DEVICE_ERROR,
     {entering, booting, "ERROR: Unable to allocate memory for uncompressed kernel.\n",
      "ERROR: Failed to relocate kernel\n"},
     {"command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID},
     left_behind::tables_only},
    {"dtb_file_unreadable",
     [](boot_sequence_test&, fake_firmware&) {},  // no file system on the image's device
     EFI_UNSUPPORTED,
     {entering, booting, "ERROR: Failed to handle fs_proto\n", "ERROR: Failed to load device tree!\n"},
     {"kernel region", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID},
     left_behind::tables_only,
     u"dtb=board.dtb root=/dev/vda"},
    {"first_map_fetch_of_the_tree",
     [](boot_sequence_test&, fake_firmware& fw) { fail_after(fw, "Generating empty DTB\n", "GetMemoryMap"); },
     EFI_DEVICE_ERROR,
     {entering, booting, "Generating empty DTB\n", "ERROR: Unable to retrieve UEFI memory map.\n", update_failed},
     {"kernel region", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::tables_only},
    {"firmware_tree_too_large",
     [](boot_sequence_test& test, fake_firmware&) { test.offer_firmware_tree({.padding = 0x200000}); },
     EFI_LOAD_ERROR,
     {entering, booting, "Using DTB from configuration table\n", exiting,
      "ERROR: Unable to construct new device tree.\n", update_failed},
     {"kernel region", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::tables_only},
    {"exit_map_fetch",
     [](boot_sequence_test&, fake_firmware& fw) { fail_after(fw, exiting, "AllocatePool"); },
     EFI_LOAD_ERROR,
     {entering, booting, "Generating empty DTB\n", exiting, "ERROR: Exit boot services failed.\n", update_failed},
     {"kernel region", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::tables_only},
    {"exit_map_fetch_with_a_frame_buffer",
     [](boot_sequence_test& test, fake_firmware& fw) {
       test.add_graphics_output();
       fail_after(fw, exiting, "AllocatePool");
     },
     EFI_LOAD_ERROR,
     {entering, booting, "Generating empty DTB\n", exiting, "ERROR: Exit boot services failed.\n", update_failed},
     {"kernel region", "frame-buffer record", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::tables_only},
    {"exit_map_fetch_with_a_dtb_file_and_a_ram_disk",
     [](boot_sequence_test& test, fake_firmware& fw) {
       test.add_tree_file(u"board.dtb");
       test.add_initrd();
       fail_after(fw, exiting, "AllocatePool");
     },
     EFI_LOAD_ERROR,
     {entering, booting, "Using DTB from command line\n", "Loaded initrd from KORVA_EFI_INITRD_MEDIA_GUID device path\n",
      exiting, "ERROR: Exit boot services failed.\n", update_failed},
     {"RAM disk", "dtb= buffer", "kernel region", "command line"},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::tables_only,
     u"dtb=board.dtb root=/dev/vda"},
    {"exit_refused",
     [](boot_sequence_test&, fake_firmware& fw) { fw.script_exit({EFI_DEVICE_ERROR}); },
     EFI_LOAD_ERROR,
     {entering, booting, "Generating empty DTB\n", exiting},
     {},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::everything},
    {"stale_map_key_twice",
     [](boot_sequence_test&, fake_firmware& fw) { fw.script_exit({EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER}); },
     EFI_LOAD_ERROR,
     {entering, booting, "Generating empty DTB\n", exiting},
     {},
     {KORVA_EFI_BOOT_CPU_MODE_TABLE_GUID, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID},
     left_behind::everything},
};

class failing_step_test : public boot_sequence_test, public ::testing::WithParamInterface<failing_step> {};

TEST_P(failing_step_test, prints_returns_and_releases_as_the_step_requires) {
  const failing_step& step = GetParam();
  fw().set_load_options(step.load_options);
  step.arrange(*this, fw());
  release_log releases(fw());
  const size_t command_line_bytes = utf8_of(step.load_options).size() + 1;
  const size_t calls_before = fw().calls().size();

  const boot_outcome outcome = boot();
  ASSERT_FALSE(outcome.handed_over);
  EXPECT_EQ(outcome.status, step.status);
  const std::string text = fw().console.text();
  EXPECT_EQ(text, lines(step.messages));
  if (step.messages.empty()) {
    EXPECT_EQ(fw().calls().size(), calls_before) << "a firmware service was called";
  }

  // The releases of the clean-up, in order.
  std::vector<std::string> released;
  if (!step.messages.empty()) {
    for (const release_record& r : releases.after_message(stub_line(step.messages.back()))) {
      if (!r.pool && r.size == kernel_region_bytes && r.type == EfiLoaderData) {
        released.push_back("kernel region");
      } else if (r.pool && r.size == command_line_bytes) {
        released.push_back("command line");
      } else if (r.pool && r.size == sizeof(framebuffer_info_record) && r.type == EfiRuntimeServicesData) {
        released.push_back("frame-buffer record");
      } else if (r.pool && r.size == sizeof(boot_cpu_mode_record)) {
        released.push_back("processor-mode record");
      } else if (!r.pool && r.type == EfiLoaderData && r.size == ram_disk_bytes) {
        released.push_back("RAM disk");
      } else if (!r.pool && r.type == EfiLoaderData) {
        released.push_back("dtb= buffer");
      } else {
        released.push_back(describe(r));
      }
    }
  }
  EXPECT_EQ(released, step.releases);

  for (const EFI_GUID& guid : step.tables) EXPECT_NE(fw().configuration_table(guid), nullptr);
  EXPECT_EQ(fw().configuration_table(KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID), nullptr);
  if (step.left == left_behind::tables_only) {
    expect_only_tables_left(step.tables);
  } else {
    // After a call of ExitBootServices nothing is given back.
    EXPECT_TRUE(fw().exit_failed());
    EXPECT_TRUE(releases.after_message(stub_line(exiting)).empty());
  }
  // The firmware's own tree is never released.
  if (firmware_tree_) {
    EXPECT_EQ(fw().configuration_table(EFI_DTB_TABLE_GUID), firmware_tree_);
  }
}

INSTANTIATE_TEST_SUITE_P(steps, failing_step_test, ::testing::ValuesIn(failing_steps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures the boot survives ------------------------------------------------------------

struct surviving_failure {
  const char* name;
  std::u16string load_options;
  std::function<void(boot_sequence_test&, fake_firmware&)> arrange;
  std::vector<std::string> messages;  // in this order, among the others
  bool memreserve_table;
  bool framebuffer_table;
};
void PrintTo(const surviving_failure& c, std::ostream* out) { *out << c.name; }

const std::vector<surviving_failure> surviving_failures = {
    {"dtb_option_while_the_secure_boot_state_is_unknown",
     u"xdtb=1 root=/dev/vda",
     [](boot_sequence_test&, fake_firmware& fw) {
       // A "SecureBoot" longer than its one-byte buffer cannot be read.
       fw.runtime.set_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1, 0});
     },
     {booting, "ERROR: Ignoring DTB from command line.\n", "Generating empty DTB\n", exiting},
     true,
     false},
    {"memreserve_allocation",
     u"root=/dev/vda",
     [](boot_sequence_test&, fake_firmware& fw) { fail_after(fw, "Generating empty DTB\n", "AllocatePool"); },
     {"Generating empty DTB\n", "ERROR: Failed to allocate memreserve entry!\n", exiting},
     false,
     false},
    {"memreserve_installation",
     u"root=/dev/vda",
     [](boot_sequence_test&, fake_firmware& fw) {
       fw.hooks.InstallConfigurationTable = [&fw](const EFI_GUID* guid, void* table) -> EFI_STATUS {
         if (same_guid(*guid, KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID)) return EFI_OUT_OF_RESOURCES;
         return fw.install_configuration_table(guid, table);
       };
     },
     {"Generating empty DTB\n", "ERROR: Failed to install memreserve config table!\n", exiting},
     false,
     false},
    {"graphics_output_described",
     u"root=/dev/vda",
     [](boot_sequence_test& test, fake_firmware&) { test.add_graphics_output(); },
     {booting, "Generating empty DTB\n", exiting},
     true,
     true},
    {"graphics_configuration_fails",
     u"root=/dev/vda",
     [](boot_sequence_test& test, fake_firmware& fw) {
       test.add_graphics_output();
       // The first LocateHandle is the probe; the second is the configuration's own.
       fw.fail_call("LocateHandle", 2, EFI_DEVICE_ERROR);
     },
     {booting, "Generating empty DTB\n", exiting},
     true,
     false},
};

class surviving_failure_test : public boot_sequence_test, public ::testing::WithParamInterface<surviving_failure> {};

TEST_P(surviving_failure_test, reports_and_goes_on_to_the_hand_over) {
  const surviving_failure& c = GetParam();
  fw().set_load_options(c.load_options);
  c.arrange(*this, fw());
  const boot_outcome outcome = boot();
  ASSERT_TRUE(outcome.handed_over) << fw().console.text();
  EXPECT_TRUE(in_order(fw().console.text(), c.messages)) << fw().console.text();
  EXPECT_EQ(fw().configuration_table(KORVA_EFI_MEMRESERVE_CONFIG_TABLE_GUID) != nullptr, c.memreserve_table);
  EXPECT_EQ(fw().configuration_table(KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID) != nullptr, c.framebuffer_table);
  // A record that could not be installed is not kept: the 16-byte pool blocks left are
  // the processor-mode record and, when installed, the memory-reservation record.
  size_t records = 0;
  for (const fake_allocation& a : fw().memory.live_allocations())
    records += a.kind == fake_allocation_kind::pool && a.pool_size == 16;
  EXPECT_EQ(records, c.memreserve_table ? 2u : 1u) << fw().memory.describe_live_allocations();
}

INSTANTIATE_TEST_SUITE_P(cases, surviving_failure_test, ::testing::ValuesIn(surviving_failures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- runtime-mapping policy -------------------------------------------------------------------

struct policy_case {
  const char* name;
  int properties;     // -1: no EFI_PROPERTIES_TABLE, else its MemoryProtectionAttribute
  int64_t supported;  // -1: no EFI_RT_PROPERTIES_TABLE, else its RuntimeServicesSupported
  uint8_t novamap_option;
  uint8_t one_to_one;
  uint8_t novamap;
};
void PrintTo(const policy_case& c, std::ostream* out) { *out << c.name; }

const std::vector<policy_case> policy_cases = {
    {"no_tables", -1, -1, 0, 0, 0},
    {"properties_without_the_bit", 0x2, -1, 0, 0, 0},
    {"properties_with_the_bit", 0x1, -1, 0, 1, 0},
    {"rt_properties_offer_the_map", -1, 0x80, 0, 0, 0},
    {"rt_properties_without_the_map", -1, 0x3F7F, 0, 0, 1},
    {"only_bits_beyond_the_mask", -1, 0xFFFFC000, 0, 0, 1},
    {"option_novamap_stays_set", 0x1, 0x3FFF, 1, 1, 1},
};

class runtime_policy_test : public efi_stub_test, public ::testing::WithParamInterface<policy_case> {};

TEST_P(runtime_policy_test, sets_the_mapping_flags_from_the_firmware_tables) {
  const policy_case& c = GetParam();
  runtime_map_one_to_one = 0;
  if (c.properties >= 0) {
    auto* table = fw().make<EFI_PROPERTIES_TABLE>();
    *table = {0x10000, sizeof(EFI_PROPERTIES_TABLE), uint64_t(c.properties)};
    fw().add_configuration_table(EFI_PROPERTIES_TABLE_GUID, table);
  }
  if (c.supported >= 0) {
    auto* table = fw().make<EFI_RT_PROPERTIES_TABLE>();
    *table = {1, sizeof(EFI_RT_PROPERTIES_TABLE), uint32_t(c.supported)};
    fw().add_configuration_table(EFI_RT_PROPERTIES_TABLE_GUID, table);
  }
  stub_settings.novamap = c.novamap_option;
  choose_runtime_mapping();
  EXPECT_EQ(runtime_map_one_to_one, c.one_to_one);
  EXPECT_EQ(stub_settings.novamap, c.novamap);
  runtime_map_one_to_one = 0;
}

INSTANTIATE_TEST_SUITE_P(cases, runtime_policy_test, ::testing::ValuesIn(policy_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RAM disk ceiling ---------------------------------------------------------------------------

TEST(initrd_ceiling, lies_512_mib_above_the_kernel_4_mib_block_and_saturates) {
  struct {
    address32 kernel_address;
    address32 ceiling;
  } cases[] = {
      {0x40008000, 0x60000000},
      {0x40208000, 0x60000000},  // 2 MiB + 0x8000 above a 4 MiB multiple: the 2 MiB drops
      {0xDFA08000, 0xFF800000},
      {0xDFC08000, 0xFFC00000},
      {0xE0008000, 0xFFFFFFFF},  // would wrap below the kernel
      {0xFFE08000, 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(initrd_ceiling(c.kernel_address), c.ceiling) << std::hex << c.kernel_address;
}

}  // namespace
