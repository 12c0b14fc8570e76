// From the linked ELF to the flat image file: checks that the link produced the image
// layout, then writes the sections, the payload and the headers into one buffer.
#pragma once

#include <stdint.h>

#include <span>
#include <vector>

#include "tools/mkbootimage/elf_file.h"
#include "tools/mkbootimage/image_facts.h"
#include "tools/mkbootimage/result.h"

struct payload_plan {
  uint32_t payload_size = 0;  // the XZ stream
  uint32_t kernel_size = 0;
  uint32_t dictionary = 0;
  uint32_t heap_size = 0;
  uint32_t stack_size = 0;
};

// Fails when the kernel and the image could not share a 32-bit address space: the
// image's memory (headers, payload, size word, stack and heap) and, for the image to
// move above the unpacked kernel, the kernel at its offset from the start of RAM.
result<done> check_fits_32_bits(uint64_t kernel_size, uint64_t payload_size, uint64_t heap_size);

// Reads the link's symbols and sections and checks the layout rules.
result<image_facts> lay_out_image(const elf_file& elf, const payload_plan& plan);

// The file: ELF sections at their addresses, the payload, zero padding, the headers.
std::vector<uint8_t> build_image(const elf_file& elf, const image_facts& facts, std::span<const uint8_t> payload);
