// The same sources as the image's, with every routine named test_*.
#define KORVA_LIBC_TEST_NAMES 1
#include "support/libc_under_test.h"

#include "boot/libc/memory.cpp"
#include "boot/libc/string.cpp"
