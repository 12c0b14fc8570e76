// The whole firmware boot against a firmware that fails it once: the complete boot's
// call log is recorded first (every device of complete_boot.h in place), then the boot
// runs again once for every call of that log with the call failing, and once more for
// each hostile answer of a call that returns a size or an address (firmware_tap.h).
//
// Every run must return the status and print the messages that the failing step calls
// for (the tables below, keyed by step and service), leave nothing allocated but the
// configuration tables that outlive a failed boot (or, on a boot that goes on, nothing
// the kernel is not handed), write nothing outside what it allocated (the fake's arena
// is poisoned for AddressSanitizer) and use no boot service after ExitBootServices.
#include <gtest/gtest.h>
#include <libfdt.h>

#include <optional>
#include <string>
#include <vector>

#include "efi/firmware.h"
#include "support/complete_boot.h"
#include "support/efi_stub_test.h"
#include "support/firmware_tap.h"
#include "support/kernel_tree_fixture.h"
#include "support/tree_fixtures.h"

namespace {

constexpr EFI_STATUS injected = EFI_DEVICE_ERROR;

// ---- the steps of the boot, told apart by the call that opens each -----------------------

enum class step_id {
  cpu_mode,
  loaded_image,
  command_line,
  options,
  graphics,
  kernel_region,
  tpm_log,
  secure_boot,
  dtb_files,
  initrd,
  rng_seed,
  memreserve,
  runtime_list,
  new_tree,
  pci_shut_off,
  exit_map,
  exit,
  virtual_map,
};

struct step {
  step_id id;
  const char* name;
  const char* service;  // the call that opens it ("" for the first step)
  const char* detail;   // the start of that call's detail ("" for any)
};

const step steps[] = {
    {step_id::cpu_mode, "cpu_mode", "", ""},
    {step_id::loaded_image, "loaded_image", "HandleProtocol", "loaded image"},
    {step_id::command_line, "command_line", "AllocatePool", ""},
    {step_id::options, "options", "AllocatePool", ""},
    {step_id::graphics, "graphics", "LocateHandle", "graphics output"},
    {step_id::kernel_region, "kernel_region", "AllocatePool", "pool 2 1280"},
    {step_id::tpm_log, "tpm_log", "LocateProtocol", "TCG2"},
    {step_id::secure_boot, "secure_boot", "GetVariable", "SecureBoot"},
    {step_id::dtb_files, "dtb_files", "HandleProtocol", "file system"},
    {step_id::initrd, "initrd", "LocateDevicePath", "load file 2"},
    {step_id::rng_seed, "rng_seed", "LocateProtocol", "RNG"},
    {step_id::memreserve, "memreserve", "AllocatePool", "pool 2 16"},
    {step_id::runtime_list, "runtime_list", "AllocatePool", "pool 2 1280"},
    {step_id::new_tree, "new_tree", "AllocatePages", "pages 1 512"},
    {step_id::pci_shut_off, "pci_shut_off", "LocateHandle", "PCI I/O"},
    {step_id::exit_map, "exit_map", "AllocatePool", "pool 2 1280"},
    {step_id::exit, "exit", "ExitBootServices", ""},
    {step_id::virtual_map, "virtual_map", "SetVirtualAddressMap", ""},
};
constexpr size_t step_count = sizeof steps / sizeof steps[0];

const char* name_of(step_id id) { return steps[size_t(id)].name; }

// ---- what a run must show ------------------------------------------------------------------

enum class ending {
  unchanged,  // the complete boot, message for message
  goes_on,    // the step's messages, then the complete boot's output from resume on
  drops_line, // the complete boot without the line printed right after the call
  new_line,   // the complete boot, but the line printed right after the call may read otherwise
  ends,       // the entry returns status after the step's messages
  after_exit, // the entry returns EFI_LOAD_ERROR once ExitBootServices was called: no message, no release
};

struct expectation {
  ending end;
  std::vector<std::string> messages = {};  // leveled messages, from the failing call on
  EFI_STATUS status = injected;            // ends
  std::optional<step_id> resume = {};      // goes_on: the step after the failing one unless given
};

expectation unchanged() { return {ending::unchanged}; }
expectation goes_on(std::vector<std::string> messages = {}, std::optional<step_id> resume = {}) {
  return {ending::goes_on, std::move(messages), EFI_SUCCESS, resume};
}
expectation ends(std::vector<std::string> messages, EFI_STATUS status = injected) {
  return {ending::ends, std::move(messages), status};
}

const std::string relocate_failed = "ERROR: Failed to relocate kernel\n";
const std::string kernel_unallocated = "ERROR: Unable to allocate memory for uncompressed kernel.\n";
const std::string tree_failed = "ERROR: Failed to load device tree!\n";
const std::string update_failed = "ERROR: Failed to update FDT and exit boot services\n";
const std::string exit_failed = "ERROR: Exit boot services failed.\n";
const std::string map_unretrieved = "ERROR: Unable to retrieve UEFI memory map.\n";
const std::string tree_unallocated = "ERROR: Unable to allocate memory for new device tree.\n";
const std::string files_unallocated = "ERROR: Failed to allocate memory for files\n";
const std::string file_unread = "ERROR: Failed to read file\n";
const std::string initrd_failed = "ERROR: Failed to load initrd!\n";
const std::string dtb_ignored = "ERROR: Ignoring DTB from command line.\n";
const std::string firmware_tree = "Using DTB from configuration table\n";
const std::string log_invalid = "ERROR: Event log location or size is invalid\n";
const std::string log_unallocated = "ERROR: Unable to allocate memory for event log\n";
const std::string seed_unallocated = "WARNING: Failed to allocate memory for RNG seed.\n";
const std::string seed_unobtained = "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n";
const std::string seed_retained = "WARNING: Retaining bootloader-supplied seed only";
const std::string key_unread = "ERROR: Unable to read key, continuing in 10 seconds\n";
const std::string pci_unlocated = "ERROR: Failed to locate PCI I/O handles'\n";

// One row: the step and service of the call (detail: the start of the call's detail, ""
// for any), the answer (none: the call fails with `injected`) and what the run shows.
// The first row that matches counts.
struct rule {
  step_id step;
  const char* service;
  const char* detail;
  std::optional<hostile_answer> answer;
  expectation expected;
  std::optional<firmware_road> road = std::nullopt;  // none: either road
};

using h = hostile_answer;
const std::nullopt_t failed = std::nullopt;

const std::vector<rule> rules = {
    // Steps that end the boot.
    {step_id::cpu_mode, "AllocatePool", "", failed, ends({"ERROR: allocate_pool() failed\n"})},
    {step_id::cpu_mode, "InstallConfigurationTable", "", failed, ends({"ERROR: install_configuration_table() failed\n"})},
    {step_id::loaded_image, "HandleProtocol", "", failed, ends({"ERROR: Failed to get loaded image protocol\n"})},
    // Found without an interface (a protocol installed as a mere mark): nothing to use.
    {step_id::loaded_image, "HandleProtocol", "", h::zero,
     ends({"ERROR: Failed to get loaded image protocol\n"}, EFI_LOAD_ERROR)},
    {step_id::dtb_files, "HandleProtocol", "", h::zero,
     ends({"ERROR: Failed to handle fs_proto\n", tree_failed}, EFI_LOAD_ERROR)},
    {step_id::command_line, "AllocatePool", "", failed,
     ends({"ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n"}, EFI_OUT_OF_RESOURCES)},
    {step_id::options, "AllocatePool", "", failed, ends({"ERROR: Failed to parse options\n"})},

    {step_id::kernel_region, "AllocatePages", "", failed, ends({kernel_unallocated, relocate_failed}, EFI_NOT_FOUND)},
    {step_id::kernel_region, "AllocatePool", "", failed, ends({kernel_unallocated, relocate_failed})},
    {step_id::kernel_region, "GetMemoryMap", "", failed, ends({kernel_unallocated, relocate_failed})},
    {step_id::kernel_region, "GetMemoryMap", "", h::huge,
     ends({kernel_unallocated, relocate_failed}, EFI_OUT_OF_RESOURCES)},
    {step_id::kernel_region, "GetMemoryMap", "", h::zero, ends({kernel_unallocated, relocate_failed}, EFI_UNSUPPORTED)},

    {step_id::dtb_files, "HandleProtocol", "", failed, ends({"ERROR: Failed to handle fs_proto\n", tree_failed})},
    {step_id::dtb_files, "FileSystem.OpenVolume", "", failed, ends({"ERROR: Failed to open volume\n", tree_failed})},
    {step_id::dtb_files, "File.Open", "", failed, ends({"ERROR: Failed to open file: board.dtb\n", tree_failed})},
    {step_id::dtb_files, "File.GetInfo", "", failed, ends({"ERROR: Failed to get file info\n", tree_failed})},
    {step_id::dtb_files, "File.GetInfo", "", h::huge, ends({files_unallocated, tree_failed}, EFI_OUT_OF_RESOURCES)},
    {step_id::dtb_files, "File.GetInfo", "", h::beyond_4gib,
     ends({files_unallocated, tree_failed}, EFI_OUT_OF_RESOURCES)},
    // An empty file: nothing loaded, so the firmware's tree is taken.
    {step_id::dtb_files, "File.GetInfo", "", h::zero, goes_on({firmware_tree}, step_id::initrd)},
    {step_id::dtb_files, "File.GetInfo", "", h::misaligned, ends({file_unread, tree_failed}, EFI_LOAD_ERROR)},
    {step_id::dtb_files, "AllocatePages", "", failed, ends({files_unallocated, tree_failed})},
    {step_id::dtb_files, "AllocatePages", "", h::beyond_4gib,
     ends({files_unallocated, tree_failed}, EFI_OUT_OF_RESOURCES)},
    {step_id::dtb_files, "File.Read", "", failed, ends({file_unread, tree_failed})},
    {step_id::dtb_files, "File.Read", "", h::huge, ends({file_unread, tree_failed}, EFI_LOAD_ERROR)},
    {step_id::dtb_files, "File.Read", "", h::zero, ends({file_unread, tree_failed}, EFI_LOAD_ERROR)},
    {step_id::dtb_files, "File.Read", "", h::misaligned, ends({file_unread, tree_failed}, EFI_LOAD_ERROR)},
    {step_id::dtb_files, "File.Close", "", failed, unchanged()},

    {step_id::runtime_list, "AllocatePool", "", failed, ends({map_unretrieved, update_failed})},
    {step_id::runtime_list, "GetMemoryMap", "", failed, ends({map_unretrieved, update_failed})},
    {step_id::runtime_list, "GetMemoryMap", "", h::huge, ends({map_unretrieved, update_failed}, EFI_OUT_OF_RESOURCES)},
    {step_id::runtime_list, "GetMemoryMap", "", h::zero, ends({map_unretrieved, update_failed}, EFI_UNSUPPORTED)},
    {step_id::new_tree, "AllocatePages", "", failed, ends({tree_unallocated, update_failed}, EFI_LOAD_ERROR)},
    {step_id::new_tree, "AllocatePages", "", h::beyond_4gib, ends({tree_unallocated, update_failed}, EFI_LOAD_ERROR)},
    {step_id::exit_map, "AllocatePool", "", failed, ends({exit_failed, update_failed}, EFI_LOAD_ERROR)},
    {step_id::exit_map, "GetMemoryMap", "", failed, ends({exit_failed, update_failed}, EFI_LOAD_ERROR)},
    {step_id::exit_map, "GetMemoryMap", "", h::huge, ends({exit_failed, update_failed}, EFI_LOAD_ERROR)},
    {step_id::exit_map, "GetMemoryMap", "", h::zero, ends({exit_failed, update_failed}, EFI_LOAD_ERROR)},
    {step_id::exit, "ExitBootServices", "", failed, {ending::after_exit, {}, EFI_LOAD_ERROR}},
    // The map fetched again for the retry of the exit.
    {step_id::exit, "GetMemoryMap", "", failed, {ending::after_exit, {}, EFI_LOAD_ERROR}},
    {step_id::exit, "GetMemoryMap", "", h::huge, {ending::after_exit, {}, EFI_LOAD_ERROR}},
    {step_id::exit, "GetMemoryMap", "", h::zero, {ending::after_exit, {}, EFI_LOAD_ERROR}},
    {step_id::exit, "GetMemoryMap", "", h::misaligned, unchanged()},
    {step_id::exit, "GetMemoryMap", "", h::beyond_4gib, unchanged()},

    // A memory map that lies about its last descriptor, or a region that runs past 4 GiB,
    // still serves.
    {step_id::kernel_region, "GetMemoryMap", "", h::misaligned, unchanged()},
    {step_id::kernel_region, "GetMemoryMap", "", h::beyond_4gib, unchanged()},
    {step_id::runtime_list, "GetMemoryMap", "", h::misaligned, unchanged()},
    {step_id::runtime_list, "GetMemoryMap", "", h::beyond_4gib, unchanged()},
    {step_id::exit_map, "GetMemoryMap", "", h::misaligned, unchanged()},
    {step_id::exit_map, "GetMemoryMap", "", h::beyond_4gib, unchanged()},

    // Steps the boot survives. Graphics stays silent whatever goes wrong, but for the
    // mode list, which shows what QueryMode answers, and the wait for a key after it.
    {step_id::graphics, "LocateHandle", "graphics output probe", h::misaligned, unchanged()},
    {step_id::graphics, "LocateHandle", "graphics output list", h::huge, unchanged()},
    {step_id::graphics, "GOP.SetMode", "", failed, goes_on({"ERROR: Failed to set requested mode\n"})},
    {step_id::graphics, "HandleProtocol", "console out", failed, unchanged()},
    {step_id::graphics, "HandleProtocol", "console out", h::zero, unchanged()},
    {step_id::graphics, "GOP.QueryMode", "", failed, {ending::drops_line}, firmware_road::listed_modes},
    {step_id::graphics, "GOP.QueryMode", "", h::huge, {ending::new_line}, firmware_road::listed_modes},
    {step_id::graphics, "GOP.QueryMode", "", h::zero, {ending::new_line}, firmware_road::listed_modes},
    {step_id::graphics, "GOP.QueryMode", "", h::misaligned, {ending::new_line}, firmware_road::listed_modes},
    {step_id::graphics, "CloseEvent", "", failed, unchanged()},
    {step_id::graphics, "WaitForEvent", "", h::huge, unchanged()},
    {step_id::graphics, "CreateEvent", "", failed, goes_on({key_unread}), firmware_road::listed_modes},
    {step_id::graphics, "SetTimer", "", failed, goes_on({key_unread}), firmware_road::listed_modes},
    {step_id::graphics, "WaitForEvent", "", failed, goes_on({key_unread}), firmware_road::listed_modes},
    {step_id::graphics, "ConIn.ReadKeyStroke", "", failed, goes_on({key_unread}), firmware_road::listed_modes},
    {step_id::graphics, "", "", failed, goes_on()},

    // Without a crypto-agile log the TCG 1.2 one is asked for next.
    {step_id::tpm_log, "TCG2.GetEventLog", "", failed, unchanged(), firmware_road::listed_modes},
    {step_id::tpm_log, "AllocatePool", "", failed, goes_on({log_unallocated})},
    {step_id::tpm_log, "TCG2.GetEventLog", "", h::huge, goes_on({log_invalid})},
    {step_id::tpm_log, "TCG2.GetEventLog", "", h::beyond_4gib, goes_on({log_invalid})},
    {step_id::tpm_log, "TCG2.GetEventLog", "", h::zero, goes_on()},
    // A last event inside the first: a crypto-agile one measures nothing, a TCG 1.2 one
    // is measured by whatever size its header then shows.
    {step_id::tpm_log, "TCG2.GetEventLog", "", h::misaligned, unchanged(), firmware_road::automatic_mode},
    {step_id::tpm_log, "TCG2.GetEventLog", "", h::misaligned, goes_on({log_unallocated}), firmware_road::listed_modes},
    {step_id::tpm_log, "", "", failed, goes_on()},

    // Secure Boot undetermined or in force: the "dtb=" file is left alone.
    {step_id::secure_boot, "GetVariable", "SecureBoot", failed,
     goes_on({"ERROR: Could not determine UEFI Secure Boot status.\n", dtb_ignored, firmware_tree}, step_id::initrd)},
    {step_id::secure_boot, "GetVariable", "SetupMode", failed, unchanged()},
    {step_id::secure_boot, "GetVariable", "MokSBStateRT", failed,
     goes_on({"UEFI Secure Boot is enabled.\n", dtb_ignored, firmware_tree}, step_id::initrd)},
    // A MokSBStateRT that answers without data keeps Secure Boot in force.
    {step_id::secure_boot, "GetVariable", "MokSBStateRT", h::zero,
     goes_on({"UEFI Secure Boot is enabled.\n", dtb_ignored, firmware_tree}, step_id::initrd)},
    {step_id::secure_boot, "GetVariable", "", h::huge, unchanged()},
    {step_id::secure_boot, "GetVariable", "", h::zero, unchanged()},

    {step_id::initrd, "LoadFile2.LoadFile", "", h::misaligned, unchanged()},
    {step_id::initrd, "", "", std::nullopt, goes_on({initrd_failed})},
    {step_id::initrd, "LoadFile2.LoadFile", "", h::huge, goes_on({initrd_failed})},
    {step_id::initrd, "LoadFile2.LoadFile", "", h::zero, goes_on({initrd_failed})},
    {step_id::initrd, "AllocatePages", "", h::beyond_4gib, goes_on({initrd_failed})},
    {step_id::initrd, "HandleProtocol", "", h::zero, goes_on({initrd_failed})},
    {step_id::tpm_log, "LocateProtocol", "", h::zero, goes_on()},
    {step_id::rng_seed, "LocateProtocol", "", h::zero, goes_on()},
    {step_id::pci_shut_off, "HandleProtocol", "", h::zero, goes_on()},

    // With an earlier stage's seed, the failure says that seed is all the kernel gets.
    {step_id::rng_seed, "AllocatePool", "", failed, goes_on({seed_unallocated, seed_retained}),
     firmware_road::listed_modes},
    {step_id::rng_seed, "RNG.GetRNG", "", failed, goes_on({seed_unobtained, seed_retained}), firmware_road::listed_modes},
    {step_id::rng_seed, "InstallConfigurationTable", "", failed, goes_on({seed_unobtained, seed_retained}),
     firmware_road::listed_modes},
    {step_id::rng_seed, "AllocatePool", "", failed, goes_on({seed_unallocated})},
    {step_id::rng_seed, "RNG.GetRNG", "", failed, goes_on({seed_unobtained})},
    {step_id::rng_seed, "InstallConfigurationTable", "", failed, goes_on({seed_unobtained})},
    {step_id::rng_seed, "LocateProtocol", "", failed, goes_on()},

    {step_id::memreserve, "AllocatePool", "", failed, goes_on({"ERROR: Failed to allocate memreserve entry!\n"})},
    {step_id::memreserve, "InstallConfigurationTable", "", failed,
     goes_on({"ERROR: Failed to install memreserve config table!\n"})},

    {step_id::pci_shut_off, "LocateHandle", "", failed, goes_on({pci_unlocated})},
    {step_id::pci_shut_off, "AllocatePool", "", failed,
     goes_on({"ERROR: Failed to allocate memory for 'pci_handle'\n"})},
    {step_id::pci_shut_off, "PciIo.Pci.Write", "", failed, goes_on({"ERROR: Failed to disable PCI busmastering\n"})},
    // A size probe that cannot be met, or a list that is empty or ends inside a handle.
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O probe", h::huge,
     goes_on({"ERROR: Failed to allocate memory for 'pci_handle'\n"})},
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O probe", h::zero, goes_on({pci_unlocated})},
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O probe", h::misaligned, unchanged()},
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O list", h::huge, unchanged()},
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O list", h::zero, goes_on()},
    {step_id::pci_shut_off, "LocateHandle", "PCI I/O list", h::misaligned, goes_on()},
    {step_id::pci_shut_off, "", "", failed, goes_on()},

    // The firmware keeps its physical addresses.
    {step_id::virtual_map, "SetVirtualAddressMap", "", failed, unchanged()},
};

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Failures that never change the boot: a message the console did not show, a release or
// a close that the firmware refused (what it kept stays with it).
bool always_ignored(const std::string& service) {
  return service == "ConOut.OutputString" || service == "FreePool" || service == "FreePages" ||
         service == "File.Close" || service == "DisconnectController";
}

std::optional<expectation> expected_of(firmware_road road, step_id step, const std::string& service,
                                       const std::string& detail, std::optional<hostile_answer> answer) {
  if (!answer && always_ignored(service)) return unchanged();
  for (const rule& r : rules) {
    if (r.step != step || r.answer != answer || (r.road && *r.road != road)) continue;
    if (*r.service != 0 && service != r.service) continue;
    if (*r.detail != 0 && !starts_with(detail, r.detail)) continue;
    return r.expected;
  }
  // A hostile answer of a graphics call changes nothing the console shows either.
  if (answer && step == step_id::graphics) return goes_on();
  return std::nullopt;
}

// ---- the sweep -------------------------------------------------------------------------------

struct logged_call {
  std::string service;
  std::string detail;
  step_id step;
  size_t writes_before;  // console writes of the complete boot before this call
  bool bendable;         // answered in a way that has hostile forms
};

struct complete_boot_record {
  firmware_road road;
  std::vector<logged_call> calls;
  std::vector<std::u16string> writes;
  size_t first_call_of[step_count] = {};
};

std::string text_of(const std::vector<std::u16string>& writes, size_t from, size_t to, size_t skipped = SIZE_MAX) {
  std::string text;
  for (size_t i = from; i < to && i < writes.size(); ++i)
    if (i != skipped) text += utf8_of(writes[i]);
  return text;
}

class fault_sweep_test : public efi_stub_test {
 protected:
  struct run_plan {
    size_t call;
    std::optional<hostile_answer> answer;  // none: the call fails
  };

  // The whole boot once, with the call of the plan failing or bent (no plan: untouched).
  // Returns a description of every invariant it broke.
  std::string run(const complete_boot_record& record, std::optional<run_plan> plan);

  complete_boot_record record_complete_boot(firmware_road road);
  bool kept_for_the_kernel(const fake_allocation& allocation, const boot_run& outcome, const firmware_tap& tap);
};

complete_boot_record fault_sweep_test::record_complete_boot(firmware_road road) {
  restart_firmware(complete_boot_config(road));
  complete_boot_record record;
  record.road = road;
  {
    complete_boot_devices devices(fw(), road);
    firmware_tap tap(fw());
    const boot_run outcome = run_firmware_boot(fw());
    EXPECT_TRUE(outcome.handed_over) << fw().console.text();
    record.writes = fw().console.writes();
    size_t step = 0;
    size_t writes = 0;
    for (size_t i = 0; i < fw().calls().size(); ++i) {
      const std::string& service = fw().calls()[i];
      const std::string detail = tap.call(i).detail;
      if (step + 1 < step_count && service == steps[step + 1].service && starts_with(detail, steps[step + 1].detail)) {
        ++step;
        record.first_call_of[step] = i;
      }
      record.calls.push_back({service, detail, steps[step].id, writes, tap.call(i).bendable});
      writes += service == "ConOut.OutputString";
    }
    EXPECT_EQ(step, step_count - 1) << "the complete boot did not reach every step; last: " << steps[step].name;
  }
  return record;
}

std::string fault_sweep_test::run(const complete_boot_record& record, std::optional<run_plan> plan) {
  restart_firmware(complete_boot_config(record.road));
  complete_boot_devices devices(fw(), record.road);
  firmware_tap tap(fw());

  std::optional<expectation> expected = unchanged();
  size_t skipped_write = SIZE_MAX;
  const logged_call* target = nullptr;
  if (plan) {
    target = &record.calls[plan->call];
    expected = expected_of(record.road, target->step, target->service, target->detail, plan->answer);
    if (!expected) return "no expectation for this call in the tables";
    if (plan->answer) {
      tap.bend(plan->call, *plan->answer);
    } else {
      size_t nth = 0;
      for (size_t i = 0; i <= plan->call; ++i) nth += record.calls[i].service == target->service;
      fw().fail_call(target->service, unsigned(nth), injected);
      if (target->service == "ConOut.OutputString") skipped_write = target->writes_before;
    }
  }

  const boot_run outcome = run_firmware_boot(fw());
  std::string faults;
  auto fault = [&faults](const std::string& text) { faults += "  " + text + "\n"; };

  for (const std::string& error : fw().take_errors()) fault("firmware misuse: " + error);
  if (plan && plan->answer && !tap.bent()) fault("the hostile answer was never given");

  // Status and messages.
  const size_t from = target ? target->writes_before : 0;
  std::string text = text_of(record.writes, 0, from);
  for (const std::string& m : expected->messages) text += stub_line(m);
  const bool boot_goes_on = expected->end != ending::ends && expected->end != ending::after_exit;
  std::string shown = fw().console.text();
  if (expected->end == ending::unchanged) {
    text = text_of(record.writes, 0, record.writes.size(), skipped_write);
  } else if (expected->end == ending::drops_line) {
    text = text_of(record.writes, 0, record.writes.size(), from);
  } else if (expected->end == ending::new_line) {
    text = text_of(record.writes, 0, record.writes.size(), from);
    if (fw().console.writes().size() != record.writes.size()) fault("another number of console writes");
    shown = text_of(fw().console.writes(), 0, fw().console.writes().size(), from);
  } else if (expected->end == ending::goes_on) {
    const size_t next = size_t(expected->resume ? *expected->resume : step_id(size_t(target->step) + 1));
    text += text_of(record.writes, record.calls[record.first_call_of[next]].writes_before, record.writes.size());
  }
  if (outcome.handed_over != boot_goes_on) {
    fault(outcome.handed_over ? "the boot went on to the hand-over" : "the boot ended with status " + std::to_string(outcome.status));
  } else if (!boot_goes_on && outcome.status != expected->status) {
    fault("status " + std::to_string(outcome.status) + ", expected " + std::to_string(expected->status));
  }
  if (shown != text) fault("console:\n" + shown + "  expected:\n" + text);
  if (outcome.handed_over && fdt_check_header(pointer_to(outcome.handover.tree_address)) != 0)
    fault("the tree handed over is not valid");

  // What is still allocated. A block whose release the firmware refused stays with it.
  const uint64_t kept = plan && !plan->answer ? tap.call(plan->call).released : 0;
  if (tap.phantom_pages() != 0) fault("pages reported above 4 GiB were not handed back");
  if (expected->end == ending::after_exit) {
    // Nothing may be given back once ExitBootServices has been called; the fake reports
    // every such call as misuse.
    return faults;
  }
  for (const fake_allocation& a : fw().memory.live_allocations()) {
    if (a.start == kept || kept_for_the_kernel(a, outcome, tap)) continue;
    fault("left allocated: " + std::string(a.kind == fake_allocation_kind::pool ? "pool " : "pages ") +
          std::to_string(a.start) + " type " + std::to_string(a.type) + " size " +
          std::to_string(a.kind == fake_allocation_kind::pool ? a.pool_size : a.pages * 4096));
  }
  // The frame-buffer record goes with a failed boot.
  if (!outcome.handed_over && fw().configuration_table(KORVA_EFI_FRAMEBUFFER_INFO_TABLE_GUID) != nullptr)
    fault("the frame-buffer record outlived a failed boot");
  return faults;
}

// Whether an allocation that outlived the run is one the boot may keep: an installed
// configuration table, or, after the hand-over, what the kernel is given (its region,
// the tree, the exit map, the RAM disk, the command line, the "dtb=" file's tree) and
// the runtime list the firmware was handed.
bool fault_sweep_test::kept_for_the_kernel(const fake_allocation& a, const boot_run& outcome,
                                           const firmware_tap& tap) {
  for (size_t i = 0; i < fw().configuration_table_count(); ++i)
    if (uintptr_t(fw().system_table()->ConfigurationTable[i].VendorTable) == a.start) return true;
  if (!outcome.handed_over) return false;
  void* tree = pointer_to(outcome.handover.tree_address);
  if (fdt_check_header(tree) != 0) return false;
  auto covers = [&](uint64_t address) { return address >= a.start && address < a.end(); };
  if (covers(outcome.handover.kernel_address) || covers(outcome.handover.tree_address)) return true;
  if (a.start == u64_property(tree, "/chosen", "korva,uefi-mmap-start")) return true;
  if (a.start == u64_property(tree, "/chosen", "korva,initrd-start")) return true;
  if (uintptr_t(tap.virtual_map()) == a.start) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t(a.start));
  const auto bootargs = property_of(tree, "/chosen", "bootargs");
  if (a.kind == fake_allocation_kind::pool && bootargs && a.pool_size == bootargs->size() &&
      std::equal(bootargs->begin(), bootargs->end(), bytes))
    return true;
  // The "dtb=" file's tree names its model "file".
  const bool tree_from_file = property_of(tree, "/", "model") == text_value("file");
  return tree_from_file && a.kind == fake_allocation_kind::pages && fdt_magic(bytes) == FDT_MAGIC;
}

TEST_F(fault_sweep_test, every_failing_or_hostile_firmware_answer_is_met_as_its_step_requires) {
  size_t calls = 0;
  size_t runs = 0;
  for (const firmware_road road : {firmware_road::automatic_mode, firmware_road::listed_modes}) {
    SCOPED_TRACE(name_of(road));
    const complete_boot_record record = record_complete_boot(road);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(run(record, std::nullopt), "") << "the complete boot";

    for (size_t i = 0; i < record.calls.size(); ++i) {
      const logged_call& call = record.calls[i];
      std::vector<std::optional<hostile_answer>> answers = {std::nullopt};
      if (call.bendable)
        for (hostile_answer answer : hostile_answers_of(call.service)) answers.push_back(answer);
      for (const auto& answer : answers) {
        const std::string faults = run(record, run_plan{i, answer});
        ++runs;
        EXPECT_EQ(faults, "") << "call " << i << " " << call.service << " (" << call.detail << ") in step "
                              << name_of(call.step) << ": " << (answer ? name_of(*answer) : "failed");
      }
    }
    calls += record.calls.size();
  }
  RecordProperty("calls", int(calls));
  RecordProperty("runs", int(runs));
}

}  // namespace
