#include "support/complete_boot.h"

#include <vector>

#include "efi/entry/boot_sequence.h"
#include "efi/firmware_tables/rng_seed_table.h"
#include "support/pci_fake.h"
#include "support/tree_fixtures.h"
#include "uefi/runtime_services.h"

namespace {

constexpr uint32_t variable_attributes = 0x7;  // non-volatile, boot services, runtime
constexpr uint32_t volatile_attributes = 0x6;  // boot services, runtime

fake_file file_of_tree(const std::vector<uint64_t>& tree) {
  fake_file file;
  const auto* bytes = reinterpret_cast<const uint8_t*>(tree.data());
  file.contents.assign(bytes, bytes + tree_size(tree));
  return file;
}

}  // namespace

const char* name_of(firmware_road road) {
  return road == firmware_road::automatic_mode ? "automatic_mode" : "listed_modes";
}

fake_firmware_config complete_boot_config(firmware_road road) {
  fake_firmware_config config;
  // Room for the kernel region, the trees and the maps; a smaller arena keeps each run quick.
  config.arena_size = 48u << 20;
  config.descriptor_size = road == firmware_road::automatic_mode ? 48 : 40;
  return config;
}

complete_boot_devices::complete_boot_devices(fake_firmware& fw, firmware_road road) {
  const bool automatic = road == firmware_road::automatic_mode;
  fw.set_load_options(automatic
                          ? u"dtb=board.dtb efi=disable_early_pci_dma video=efifb:auto console=ttyAMA0 root=/dev/vda"
                          : u"video=efifb:list dtb=board.dtb root=/dev/vda efi=disable_early_pci_dma");

  gop_ = std::make_unique<fake_gop>(
      fw, std::vector<fake_gop_mode>{bgr_mode(800, 600), bgr_mode(1024, 768), rgb_mode(640, 480)}, 0);
  gop_->install(fw, true);

  if (!automatic) fw.console.queue_char(u' ', 10000000);

  rng_ = std::make_unique<fake_rng>();
  rng_->install(fw);
  if (!automatic) {
    const uint8_t earlier[] = {4, 0, 0, 0, 0xE1, 0xE2, 0xE3, 0xE4};
    fw.add_configuration_table(KORVA_EFI_RNG_SEED_TABLE_GUID, fw.copy_to_firmware(earlier, sizeof earlier));
  }

  using namespace tcg_log;
  tcg2_ = std::make_unique<fake_tcg2>();
  event_log log;
  if (automatic) {
    log.add(spec_id_event({sha256})).add(agile_event(0, 13, {sha256}, 10)).add(agile_event(7, 13, {sha256}, 24));
    tcg2_->offer(fw, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log);
    const bytes final_events = final_events_table(1, {agile_event(7, 13, {sha256}, 6)});
    fw.add_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID,
                               fw.copy_to_firmware(final_events.data(), final_events.size()));
  } else {
    log.add(tcg12_event(0, 8, 16)).add(tcg12_event(4, 13, 40));
    tcg2_->offer(fw, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log);
  }
  tcg2_->install(fw);

  files_ = std::make_unique<fake_file_system>(fw);
  files_->add_file(u"board.dtb", file_of_tree(make_source_tree({.chosen = {}, .root = {{"model", text_value("file")}}})));

  initrd_ = std::make_unique<fake_initrd_provider>(fw, std::vector<uint8_t>(automatic ? 0x3000 : 0x2A10, 0x5A));

  add_fake_pci_function(fw, {0, 0x0604});  // a bridge with bus mastering on
  add_fake_pci_function(fw, {1, 0x0200});  // a network controller behind it

  fw.runtime.set_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, variable_attributes, {uint8_t(automatic ? 1 : 0)});
  fw.runtime.set_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, variable_attributes, {0});
  fw.runtime.set_variable(u"MokSBStateRT", MOK_VARIABLE_VENDOR_GUID, volatile_attributes, {1});

  if (!automatic) fw.exit_script.push_back({EFI_INVALID_PARAMETER, 1});

  const std::vector<uint64_t> tree = make_source_tree({.with_chosen = true});
  firmware_tree_ = fw.copy_to_firmware(tree.data(), tree_size(tree));
  fw.add_configuration_table(EFI_DTB_TABLE_GUID, firmware_tree_);
}

boot_run run_firmware_boot(fake_firmware& fw) {
  try {
    const EFI_STATUS status = uefi_image_entry(fw.image_handle(), fw.system_table());
    return {false, status, {}};
  } catch (const fake_handover_taken& handover) {
    return {true, EFI_SUCCESS, handover};
  }
}
