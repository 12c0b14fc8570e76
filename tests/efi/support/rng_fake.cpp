/*
 * Hands out predictable bytes in place of random ones. The entry point logs the request, lets
 * enter inject an answer, and then checks arguments and algorithm before drawing from next_byte.
 * upcoming computes the same sequence without advancing it, so it must be called before the
 * request it predicts.
 */
#include "support/rng_fake.h"

#include <cstring>
#include <type_traits>

#include "support/fake_firmware.h"
#include "uefi/guids.h"

namespace {

EFI_STATUS EFIAPI fake_get_rng(EFI_RNG_PROTOCOL* self, const EFI_GUID* algorithm, UINTN length, UINT8* value) {
  fake_firmware& fw = fake_firmware::current();
  auto* rng = reinterpret_cast<fake_rng*>(self);
  const bool raw = algorithm != nullptr && same_guid(*algorithm, EFI_RNG_ALGORITHM_RAW);
  rng->calls.push_back({algorithm == nullptr, raw, length});
  if (auto answer = fw.enter("RNG.GetRNG", fake_phase::boot)) return *answer;
  if (value == nullptr || length == 0) return EFI_INVALID_PARAMETER;
  // A null algorithm depends on default_supported alone; a GUID must be the raw one and
  // raw_supported set.
  if (algorithm == nullptr ? !rng->default_supported : !(raw && rng->raw_supported)) return EFI_UNSUPPORTED;
  // The count wraps from 0xFF to 0x00 and carries on across calls; refused requests do not advance
  // it.
  for (UINTN i = 0; i < length; ++i) value[i] = rng->next_byte++;
  return EFI_SUCCESS;
}

void EFIAPI unused_rng_service() { fake_firmware::current().report_error("RNG.GetInfo is not modelled"); }

}  // namespace

fake_rng::fake_rng() : protocol{} {
  static_assert(std::is_standard_layout_v<fake_rng>);
  protocol.GetInfo = unused_rng_service;
  protocol.GetRNG = fake_get_rng;
}

std::vector<uint8_t> fake_rng::upcoming(size_t count) const {
  std::vector<uint8_t> bytes(count);
  // The cast wraps like the byte counter: from 0xFE, three bytes are FE, FF, 00.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(next_byte + i);
  return bytes;
}

void fake_rng::install(fake_firmware& firmware) {
  firmware.handles.install(firmware.handles.create_handle(), EFI_RNG_PROTOCOL_GUID, &protocol);
}
