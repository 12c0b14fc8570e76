// One-run XZ decoding of a complete stream from one buffer into another.
#pragma once

#include <stdint.h>

#include "support/address32.h"

// Told why a decode failed, as a NUL-terminated text without prefix; not expected to
// return.
using decode_error_callback = void (*)(const char* message);

// Decodes the first XZ stream of the input_length bytes at input into output. Bytes
// behind the stream (the image's size word) are left alone. The decoder takes its
// memory from decompressor_heap and has given all of it back when this returns.
// output_length bounds what is written: a stream that would write more is corrupt.
// Returns 0 when the stream was decoded completely; otherwise calls error_callback
// with the reason and, should it return, returns -1.
int32_t xz_decode_whole(address32 input, size32 input_length, address32 output,
                        size32 output_length, decode_error_callback error_callback);
