/*
 * Answers graphics calls from a scripted list of modes. QueryMode and SetMode cast the protocol
 * pointer back to the fake, log the mode asked for, let enter inject an answer, and then consult
 * modes. The constructor and SetMode both go through switch_to, which refreshes the shared Mode
 * block from info_of, so QueryMode and Mode.Info describe a mode alike. install publishes the
 * address of the protocol member, so the fake must stay in place while the firmware can reach it.
 */
#include "support/gop_fake.h"

#include <type_traits>

#include "support/fake_firmware.h"
#include "uefi/guids.h"

namespace {

EFI_STATUS EFIAPI fake_query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 mode, UINTN* size,
                                  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  fake_firmware& fw = fake_firmware::current();
  auto* gop = reinterpret_cast<fake_gop*>(self);
  gop->queried.push_back(mode);
  if (auto answer = fw.enter("GOP.QueryMode", fake_phase::boot)) return *answer;
  // The bound check must precede the index below: with three modes, 0 to 2 pass and 3 is refused.
  // On this and the later failures the caller's size and info stay untouched.
  if (size == nullptr || info == nullptr || mode >= gop->modes.size()) return EFI_INVALID_PARAMETER;
  if (gop->modes[mode].query_fails) return EFI_DEVICE_ERROR;
  void* block = nullptr;
  // Pool memory on the caller's behalf: the caller frees it.
  const EFI_STATUS status = fw.memory.allocate_pool(EfiBootServicesData, sizeof(**info), &block);
  if (status != EFI_SUCCESS) return status;
  *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(block) = gop->info_of(mode);
  *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(block);
  *size = sizeof(**info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI fake_set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 mode) {
  fake_firmware& fw = fake_firmware::current();
  auto* gop = reinterpret_cast<fake_gop*>(self);
  // Logged before enter, so a SetMode that is made to fail, or that names an unknown mode, still
  // shows in set.
  gop->set.push_back(mode);
  if (auto answer = fw.enter("GOP.SetMode", fake_phase::boot)) return *answer;
  if (mode >= gop->modes.size()) return EFI_UNSUPPORTED;
  gop->switch_to(mode);
  return EFI_SUCCESS;
}

void EFIAPI unused_gop_service() { fake_firmware::current().report_error("GOP.Blt is not modelled"); }

}  // namespace

fake_gop::fake_gop(fake_firmware& firmware, std::vector<fake_gop_mode> scripted, uint32_t current_mode,
                   uint64_t base)
    : protocol{}, modes(std::move(scripted)), frame_buffer_base(base) {
  // Casting This back to the fake relies on the first member sharing the object's address, which
  // standard layout guarantees. A virtual function would break it.
  static_assert(std::is_standard_layout_v<fake_gop>);
  protocol.QueryMode = fake_query_mode;
  protocol.SetMode = fake_set_mode;
  protocol.Blt = unused_gop_service;
  protocol.Mode = firmware.make<EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE>();
  protocol.Mode->Info = firmware.make<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>();
  protocol.Mode->MaxMode = static_cast<uint32_t>(modes.size());
  protocol.Mode->SizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
  switch_to(current_mode);
}

// at throws for an index past the list, so both callers in this file check the bound first.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION fake_gop::info_of(uint32_t mode) const {
  const fake_gop_mode& m = modes.at(mode);
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.Version = 0;
  info.HorizontalResolution = m.width;
  info.VerticalResolution = m.height;
  info.PixelFormat = static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(m.pixel_format);
  info.PixelInformation = m.masks;
  // A width of 1366 with pixels_per_line 0 yields 1366; with 1376 set, the scan line is padded to
  // 1376.
  info.PixelsPerScanLine = m.pixels_per_line != 0 ? m.pixels_per_line : m.width;
  return info;
}

// Updates the existing Mode and Info blocks in place, so pointers a caller took earlier see the
// new mode. With the default base 0x30000000, mode 2 gets its frame buffer at 0x32000000. A mode
// past the list is stored as the current number while Info keeps its old contents; the constructor
// can bring this about, but SetMode refuses such modes first.
void fake_gop::switch_to(uint32_t mode) {
  protocol.Mode->Mode = mode;
  if (mode < modes.size()) *protocol.Mode->Info = info_of(mode);
  // Each mode has a frame buffer of its own, so a record from the wrong mode shows.
  protocol.Mode->FrameBufferBase = frame_buffer_base + uint64_t{mode} * 0x01000000;
  protocol.Mode->FrameBufferSize = 0;
}

EFI_HANDLE fake_gop::install(fake_firmware& firmware, bool console_out) {
  EFI_HANDLE handle = firmware.handles.create_handle();
  firmware.handles.install(handle, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &protocol);
  if (console_out) firmware.handles.install(handle, EFI_CONSOLE_OUT_DEVICE_GUID, firmware.make<uint32_t>());
  return handle;
}
