// Unpacking of the payload kernel, once per boot.
#pragma once

#include <stdint.h>

#include "support/address32.h"
#include "boot/unpack/xz_decode.h"

extern "C" {
// Sets the decompressor heap to [heap_start, heap_end) and unpacks the payload at
// output, bounded by the kernel's length from the inflated-size word. Returns only
// when the kernel has been unpacked; every failure halts the boot with its message.
// heap_start must be a multiple of 8: liblzma's requests are multiples of 8, so its
// blocks then stay 8-aligned, as the ldrd/strd of ARMv5TE need. The heap must hold the
// stream's dictionary plus the decoder's state (about 34 KiB).
// AAPCS, called from the start-up code with the zero-initialised data cleared.
void decompress_payload(uint32_t output, uint32_t heap_start, uint32_t heap_end);
}

// decompress_payload with the decoder's error callback as a parameter (the image
// passes halt_with_message). Should the callback return, the boot halts with
// "decompressor returned an error".
void unpack_payload(address32 output, address32 heap_start, address32 heap_end,
                    decode_error_callback on_decode_error);
