#include "tools/mkbootimage/image_builder.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>

#include "boot/image_layout.h"
#include "tools/mkbootimage/byte_order.h"
#include "tools/mkbootimage/image_headers.h"

namespace {

std::string hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The output sections of boot/image.ld; anything else was not laid out by it.
const std::set<std::string> known_sections = {".text", ".size_record", ".rel.dyn",       ".rodata",
                                              ".payload", ".data",      ".bss", ".stack_and_heap"};

}  // namespace

result<done> check_fits_32_bits(uint64_t kernel_size, uint64_t payload_size, uint64_t heap_size) {
  uint64_t image_memory = image_layout::headers_size + payload_size + 4 + image_layout::section_alignment +
                          image_layout::stack_size + heap_size;
  uint64_t needed = image_memory + image_layout::kernel_offset + kernel_size;
  if (needed > 0xFFFFFFFFull)
    return fail("kernel too large for the 32-bit layout: the image needs " + std::to_string(image_memory) +
                " bytes and the unpacked kernel " + std::to_string(kernel_size) + " bytes, more than 4 GiB together");
  return done{};
}

result<image_facts> lay_out_image(const elf_file& elf, const payload_plan& plan) {
  auto need = [&](const char* name) -> result<uint32_t> {
    auto value = elf.symbol(name);
    if (!value) return fail(std::string("the linked image has no symbol ") + name);
    return *value;
  };
  const char* names[] = {"boot_entry",  "efi_pe_entry", "image_size_record", "__payload_start",
                         "__inflated_size_word", "__payload_end", "__data_start", "__data_end",
                         "__bss_start", "__bss_end",    "__stack_top",       "__heap_start", "__heap_end"};
  uint32_t v[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    auto value = need(names[i]);
    if (!value) return fail(value.error());
    v[i] = value.value();
  }
  image_facts f;
  f.boot_entry = v[0];
  f.efi_entry = v[1];
  f.record_offset = v[2];
  f.payload_offset = v[3];
  f.size_word_offset = v[4];
  uint32_t payload_end = v[5];
  f.data_start = v[6];
  f.file_size = v[7];
  uint32_t bss_start = v[8];
  f.bss_end = v[9];
  f.stack_top = v[10];
  uint32_t heap_start = v[11];
  f.heap_end = v[12];
  f.payload_size = plan.payload_size;
  f.kernel_size = plan.kernel_size;
  f.dictionary = plan.dictionary;
  f.heap_size = plan.heap_size;
  f.relocation_count = static_cast<uint32_t>(elf.dynamic_relocations.size());

  auto fixup_start = need("__rel_dyn_start");
  auto fixup_end = need("__rel_dyn_end");
  if (!fixup_start || !fixup_end) return fail("the linked image has no fix-up list bounds");
  const elf_section* fixups = elf.section(".rel.dyn");
  uint32_t fixup_bytes = fixups == nullptr ? 0 : fixups->size;

  const elf_section* text = elf.section(".text");
  const elf_section* record = elf.section(".size_record");
  const elf_section* data = elf.section(".data");
  if (text == nullptr || record == nullptr || data == nullptr)
    return fail("the linked image lacks .text, .size_record or .data");

  // Everything with contents lies in the file between the headers and the end of .data;
  // nothing lies anywhere the link script did not put it.
  uint32_t end_of_contents_before_payload = 0;
  for (const auto& s : elf.sections) {
    if (!s.allocated() || s.size == 0) continue;
    if (known_sections.count(s.name) == 0) return fail("the linked image has an unexpected section " + s.name);
    if (!s.has_file_contents()) continue;
    if (s.address < image_layout::headers_size || s.end() > f.file_size)
      return fail("section " + s.name + " lies outside the image file");
    if (s.end() <= f.payload_offset) end_of_contents_before_payload = std::max<uint32_t>(end_of_contents_before_payload, s.end());
  }

  auto check = [](bool holds, const std::string& what) -> result<done> {
    if (!holds) return fail("layout rule broken: " + what);
    return done{};
  };
  const result<done> rules[] = {
      check(text->address == image_layout::text_start, ".text starts at " + hex(image_layout::text_start)),
      check(f.boot_entry == image_layout::text_start, "boot_entry is the first code (at " + hex(f.boot_entry) + ")"),
      check(f.efi_entry >= text->address && f.efi_entry < text->end(), "efi_pe_entry lies in .text"),
      check(f.record_offset == align_up(text->end(), 4) && f.record_offset == record->address &&
                record->size == image_layout::record_size,
            "image_size_record lies directly behind the code, 4-byte aligned"),
      check(fixup_end.value() - fixup_start.value() == fixup_bytes &&
                f.relocation_count * 8 == fixup_bytes,
            "the start-up code's fix-up list bounds cover every entry of .rel.dyn"),
      check(f.payload_offset == end_of_contents_before_payload, "the payload lies directly behind the read-only data"),
      check(f.size_word_offset == uint64_t{f.payload_offset} + f.payload_size, "the size word follows the stream"),
      check(payload_end == uint64_t{f.size_word_offset} + 4, "the payload ends behind the size word"),
      check(f.data_start == align_up(payload_end, image_layout::section_alignment) && data->address == f.data_start,
            ".data starts at the first page boundary behind the size word"),
      check(f.file_size == data->end() && f.file_size % image_layout::file_alignment == 0,
            "the file part of .data ends on a multiple of the file alignment"),
      check(bss_start == f.file_size, "the zero-initialised data starts at the end of the file"),
      check(f.bss_end >= bss_start && f.bss_end % 8 == 0, "the zero-initialised data ends 8-byte aligned"),
      check(f.stack_top >= uint64_t{f.bss_end} + plan.stack_size && f.stack_top % 8 == 0,
            "the stack lies behind the zero-initialised data"),
      check(heap_start == f.stack_top && heap_start % HEAP_ALIGNMENT == 0, "the heap starts 8-byte aligned at the stack top"),
      check(uint64_t{f.heap_end} == uint64_t{heap_start} + plan.heap_size, "the heap has the planned size"),
  };
  for (const auto& rule : rules) {
    if (!rule) return fail(rule.error());
  }
  return f;
}

std::vector<uint8_t> build_image(const elf_file& elf, const image_facts& facts, std::span<const uint8_t> payload) {
  std::vector<uint8_t> image(facts.file_size, 0);
  for (const auto& s : elf.sections) {
    if (!s.allocated() || !s.has_file_contents() || s.size == 0) continue;
    memcpy(&image[s.address], &elf.bytes[s.file_offset], s.size);
  }
  memcpy(&image[facts.payload_offset], payload.data(), payload.size());
  write_image_headers(image, facts);
  return image;
}
