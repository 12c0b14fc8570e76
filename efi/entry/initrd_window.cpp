#include "efi/entry/initrd_window.h"

namespace {

constexpr address32 window_alignment = 0x400000;
constexpr address32 window_size = 0x20000000;
constexpr address32 top_of_memory = 0xFFFFFFFF;

}  // namespace

address32 initrd_ceiling(address32 kernel_address) {
  const address32 window_start = kernel_address & ~(window_alignment - 1);
  if (window_start > top_of_memory - window_size) return top_of_memory;
  return window_start + window_size;
}
