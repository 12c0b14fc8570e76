#include "boot/unpack/halt.h"

extern "C" void halt_processor() {
  for (;;) asm volatile("" ::: "memory");
}
