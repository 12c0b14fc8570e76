// Random seed for the kernel: 32 fresh bytes from the firmware's RNG protocol, followed
// by up to 512 bytes of a seed that an earlier boot stage installed under the same GUID.
#include "efi/firmware_tables/rng_seed.h"

#include <string.h>

#include "efi/console/console.h"
#include "efi/firmware.h"
#include "efi/firmware_tables/rng_seed_table.h"
#include "efi/memory/memory_services.h"
#include "uefi/protocols/rng.h"

namespace {

EFI_STATUS get_fresh_seed(EFI_RNG_PROTOCOL* rng, uint8_t* bytes) {
  EFI_STATUS status = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, rng_seed_fresh_size, bytes);
  // Without a raw source, take the firmware's default algorithm.
  if (status == EFI_UNSUPPORTED) status = rng->GetRNG(rng, nullptr, rng_seed_fresh_size, bytes);
  return status;
}

void report_failure(const char* warning, const rng_seed_table* previous) {
  log_message(warning);
  if (previous != nullptr) log_message(LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only");
}

}  // namespace

EFI_STATUS install_rng_seed_table() {
  EFI_RNG_PROTOCOL* rng = nullptr;
  EFI_STATUS status = boot_services()->LocateProtocol(&EFI_RNG_PROTOCOL_GUID, nullptr, reinterpret_cast<void**>(&rng));
  if (status != EFI_SUCCESS) return status;
  // A protocol found without an interface counts as no generator.
  if (rng == nullptr) return EFI_NOT_FOUND;

  auto* previous = static_cast<rng_seed_table*>(find_configuration_table(KORVA_EFI_RNG_SEED_TABLE_GUID));
  uint32_t carry = 0;
  if (previous != nullptr && previous->size <= rng_seed_carry_limit) carry = previous->size;
  const uint32_t size = rng_seed_fresh_size + carry;
  const uint32_t record_size = sizeof(rng_seed_table) + size;

  void* buffer = nullptr;
  status = boot_services()->AllocatePool(EfiACPIReclaimMemory, record_size, &buffer);
  if (status != EFI_SUCCESS) {
    report_failure(LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n", previous);
    return status;
  }
  auto* seed = static_cast<rng_seed_table*>(buffer);

  status = get_fresh_seed(rng, seed->bits);
  if (status == EFI_SUCCESS) {
    seed->size = size;
    if (carry != 0) memcpy(seed->bits + rng_seed_fresh_size, previous->bits, carry);
    status = boot_services()->InstallConfigurationTable(&KORVA_EFI_RNG_SEED_TABLE_GUID, seed);
  }
  if (status != EFI_SUCCESS) {
    // The fresh seed never outlives a failure.
    memset(seed, 0, record_size);
    boot_services()->FreePool(seed);
    report_failure(LEVEL_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n", previous);
    return status;
  }

  // The carried-over bytes now live in the new record only. The earlier record belongs
  // to the stage that made it, which may not have taken it from this firmware's pool:
  // it is wiped but left where it is.
  if (carry != 0) memset(previous->bits, 0, carry);
  return EFI_SUCCESS;
}
