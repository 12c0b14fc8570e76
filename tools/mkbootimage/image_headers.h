// The build-time fields of the image file: boot header, PE/COFF header with its section
// table, image_size_record and inflated_size_word.
#pragma once

#include <stdint.h>

#include <span>

#include "tools/mkbootimage/image_facts.h"

// Writes them into the flat image (at least facts.file_size bytes, zero where nothing
// else lies).
void write_image_headers(std::span<uint8_t> image, const image_facts& facts);

// A32 branch at `from` to `to` (B, always).
uint32_t a32_branch(uint32_t from, uint32_t to);
