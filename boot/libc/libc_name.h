// The routines of this folder are defined under their C library names. Host tests
// compile the same sources with KORVA_LIBC_TEST_NAMES, which prefixes every name with
// "test_" so that they do not replace the host's own C library.
#pragma once

#if defined(KORVA_LIBC_TEST_NAMES)
#define LIBC_NAME(name) test_##name
#else
#define LIBC_NAME(name) name
#endif
