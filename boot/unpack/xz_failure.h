// What a liblzma result means for the boot: null for a completely decoded stream,
// otherwise the text the boot halts with.
#pragma once

#include <stdint.h>

#include <lzma.h>

const char* xz_failure_message(lzma_ret result);
