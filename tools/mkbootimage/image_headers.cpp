#include "tools/mkbootimage/image_headers.h"

#include <string.h>

#include "boot/image_layout.h"
#include "tools/mkbootimage/byte_order.h"

namespace {

void write_boot_header(std::span<uint8_t> image, const image_facts& facts) {
  write_u32(image, 0x00, IMAGE_MZ_WORD);
  write_u32(image, 0x04, IMAGE_MZ_WORD);
  for (uint32_t i = 0; i < IMAGE_NOP_COUNT; ++i) write_u32(image, 0x08 + 4 * i, IMAGE_NOP_WORD);
  write_u32(image, IMAGE_BRANCH_OFFSET, a32_branch(IMAGE_BRANCH_OFFSET, facts.boot_entry));
  write_u32(image, IMAGE_MAGIC_OFFSET, IMAGE_MAGIC);
  write_u32(image, IMAGE_START_OFFSET, 0);
  write_u32(image, IMAGE_END_OFFSET, facts.file_size);
  write_u32(image, IMAGE_BYTE_ORDER_OFFSET, IMAGE_BYTE_ORDER_FLAG);
  write_u32(image, IMAGE_SECOND_MAGIC_OFFSET, IMAGE_SECOND_MAGIC);
  write_u32(image, IMAGE_RECORD_POINTER_OFFSET, facts.record_offset);
  write_u32(image, IMAGE_PE_POINTER_OFFSET, IMAGE_PE_OFFSET);
}

void write_section(std::span<uint8_t> image, uint32_t at, const char* name, uint32_t virtual_size,
                   uint32_t address, uint32_t raw_size, uint32_t characteristics) {
  memset(&image[at], 0, IMAGE_PE_SECTION_HEADER_SIZE);
  memcpy(&image[at], name, strlen(name));
  write_u32(image, at + 8, virtual_size);
  write_u32(image, at + 12, address);
  write_u32(image, at + 16, raw_size);
  write_u32(image, at + 20, address);  // PointerToRawData: file offset = address
  write_u32(image, at + 36, characteristics);
}

void write_pe_header(std::span<uint8_t> image, const image_facts& facts) {
  write_u32(image, IMAGE_PE_OFFSET, IMAGE_PE_SIGNATURE);
  const uint32_t coff = image_layout::coff_header_offset;
  write_u16(image, coff + 0, IMAGE_PE_MACHINE_ARM);
  write_u16(image, coff + 2, IMAGE_PE_SECTION_COUNT);
  write_u32(image, coff + 4, 0);   // TimeDateStamp
  write_u32(image, coff + 8, 0);   // PointerToSymbolTable
  write_u32(image, coff + 12, 0);  // NumberOfSymbols
  write_u16(image, coff + 16, IMAGE_PE_OPTIONAL_HEADER_SIZE);
  write_u16(image, coff + 18, IMAGE_PE_CHARACTERISTICS);

  const uint32_t opt = image_layout::optional_header_offset;
  const uint32_t data_raw_size = facts.file_size - facts.data_start;
  write_u16(image, opt + 0x00, IMAGE_PE32_MAGIC);
  image[opt + 0x02] = IMAGE_PE_LINKER_MAJOR;
  image[opt + 0x03] = IMAGE_PE_LINKER_MINOR;
  write_u32(image, opt + 0x04, facts.text_size());          // SizeOfCode
  write_u32(image, opt + 0x08, facts.data_virtual_size());  // SizeOfInitializedData
  write_u32(image, opt + 0x0C, 0);                          // SizeOfUninitializedData
  write_u32(image, opt + 0x10, facts.efi_entry);            // AddressOfEntryPoint
  write_u32(image, opt + 0x14, image_layout::text_start);   // BaseOfCode
  write_u32(image, opt + 0x18, facts.data_start);           // BaseOfData
  write_u32(image, opt + 0x1C, 0);                          // ImageBase
  write_u32(image, opt + 0x20, IMAGE_SECTION_ALIGNMENT);
  write_u32(image, opt + 0x24, IMAGE_FILE_ALIGNMENT);
  write_u16(image, opt + 0x2C, IMAGE_PE_IMAGE_MAJOR);       // MajorImageVersion
  write_u32(image, opt + 0x38, facts.size_of_image());      // SizeOfImage
  write_u32(image, opt + 0x3C, IMAGE_HEADERS_SIZE);         // SizeOfHeaders
  write_u16(image, opt + 0x44, IMAGE_PE_SUBSYSTEM_EFI_APPLICATION);
  write_u32(image, opt + 0x5C, IMAGE_PE_DIRECTORY_COUNT);   // NumberOfRvaAndSizes
  // Every other optional-header field and the data directories stay 0: no imports,
  // exports or base relocations.

  write_section(image, IMAGE_PE_SECTION_TABLE_OFFSET, ".text", facts.text_size(), image_layout::text_start,
                facts.text_size(), IMAGE_PE_TEXT_CHARACTERISTICS);
  write_section(image, IMAGE_PE_SECTION_TABLE_OFFSET + IMAGE_PE_SECTION_HEADER_SIZE, ".data",
                facts.data_virtual_size(), facts.data_start, data_raw_size, IMAGE_PE_DATA_CHARACTERISTICS);
  write_u32(image, IMAGE_HEADER_PADDING_OFFSET, IMAGE_HEADER_PADDING_WORD);
  write_u32(image, IMAGE_HEADER_PADDING_OFFSET + 4, IMAGE_HEADER_PADDING_WORD);
}

void write_size_record(std::span<uint8_t> image, const image_facts& facts) {
  const uint32_t at = facts.record_offset;
  write_u32(image, at + 0, IMAGE_RECORD_WORDS);
  write_u32(image, at + 4, IMAGE_RECORD_TAG);
  write_u32(image, at + 4 * IMAGE_RECORD_SIZE_WORD_POINTER, facts.size_word_offset);
  // Word 3 belongs to the payload: the length of its XZ stream, so that a reader finds
  // the stream's first byte at (word 2 - word 3).
  write_u32(image, at + 4 * IMAGE_RECORD_PAYLOAD_VALUE, facts.payload_size);
  write_u32(image, at + 4 * IMAGE_RECORD_KERNEL_OFFSET, KERNEL_OFFSET);
  write_u32(image, at + 4 * IMAGE_RECORD_HEAP_SIZE, facts.heap_size);
  write_u32(image, at + 4 * IMAGE_RECORD_WORDS, 0);  // no further record
}

}  // namespace

uint32_t a32_branch(uint32_t from, uint32_t to) {
  return 0xEA000000u | (((to - (from + 8)) >> 2) & 0x00FFFFFFu);
}

void write_image_headers(std::span<uint8_t> image, const image_facts& facts) {
  write_boot_header(image, facts);
  write_pe_header(image, facts);
  write_size_record(image, facts);
  write_u32(image, facts.size_word_offset, facts.kernel_size);
}
