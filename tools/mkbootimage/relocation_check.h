// The rule that makes the image's run-time fix-up complete: the only dynamic
// relocations are R_ARM_RELATIVE entries of .rel.dyn, each changing a word of ".data".
#pragma once

#include "tools/mkbootimage/elf_file.h"
#include "tools/mkbootimage/result.h"

// Fails with a message naming the first offending entry.
result<done> check_relocations(const elf_file& elf);
