#include "tools/mkbootimage/image_check.h"

#include <stdio.h>

#include <optional>

#include "boot/image_layout.h"
#include "tools/mkbootimage/byte_order.h"
#include "tools/mkbootimage/xz_stream.h"

namespace {

std::string hex(uint64_t value, int digits = 8) {
  char text[32];
  snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

struct pe_section {
  std::string name;
  uint32_t virtual_size, address, raw_size, raw_pointer, characteristics;
  uint32_t relocations_and_lines[3];
};

class image_reader {
 public:
  explicit image_reader(std::span<const uint8_t> image, inspection& report) : image_(image), report_(report) {}

  void heading(const std::string& title) { report_.lines.push_back(title); }
  void show(const std::string& name, const std::string& value) {
    char text[160];
    snprintf(text, sizeof text, "  %-36s %s", name.c_str(), value.c_str());
    report_.lines.push_back(text);
  }
  void problem(const std::string& what) { report_.problems.push_back(what); }

  uint32_t u32(size_t at) const { return read_u32(image_, at); }
  uint16_t u16(size_t at) const { return read_u16(image_, at); }

  // Shows a field at a file offset and compares it with the value the rules give.
  uint32_t field(const std::string& name, size_t at, int width, std::optional<uint64_t> expected) {
    uint32_t value = width == 4 ? u32(at) : width == 2 ? u16(at) : image_[at];
    show(hex(at, 3) + " " + name, hex(value, 2 * width));
    if (expected && value != *expected)
      problem(name + " at " + hex(at, 3) + " is " + hex(value, 2 * width) + ", expected " + hex(*expected, 2 * width));
    return value;
  }

  bool zero(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
      if (image_[i] != 0) return false;
    }
    return true;
  }

  size_t size() const { return image_.size(); }
  std::span<const uint8_t> bytes() const { return image_; }

 private:
  std::span<const uint8_t> image_;
  inspection& report_;
};

void inspect_boot_header(image_reader& r) {
  r.heading("boot header");
  r.field("code word (MZ)", 0x00, 4, IMAGE_MZ_WORD);
  r.field("code word (MZ)", 0x04, 4, IMAGE_MZ_WORD);
  for (uint32_t i = 0; i < IMAGE_NOP_COUNT; ++i) r.field("no-op", 0x08 + 4 * i, 4, IMAGE_NOP_WORD);
  uint32_t branch = r.field("branch to boot_entry", IMAGE_BRANCH_OFFSET, 4, std::nullopt);
  int32_t displacement = static_cast<int32_t>(branch << 8) >> 6;
  uint32_t target = IMAGE_BRANCH_OFFSET + 8 + static_cast<uint32_t>(displacement);
  r.show("  branch target", hex(target));
  if ((branch & 0xFF000000u) != 0xEA000000u || target != image_layout::text_start)
    r.problem("the word at 0x020 is not a branch to the code at " + hex(image_layout::text_start));
  r.field("magic", IMAGE_MAGIC_OFFSET, 4, IMAGE_MAGIC);
  r.field("start address", IMAGE_START_OFFSET, 4, 0);
  r.field("end address (file length)", IMAGE_END_OFFSET, 4, r.size());
  r.field("byte-order flag", IMAGE_BYTE_ORDER_OFFSET, 4, IMAGE_BYTE_ORDER_FLAG);
  r.field("second magic", IMAGE_SECOND_MAGIC_OFFSET, 4, IMAGE_SECOND_MAGIC);
  r.field("size record offset", IMAGE_RECORD_POINTER_OFFSET, 4, std::nullopt);
  r.field("PE/COFF header offset", IMAGE_PE_POINTER_OFFSET, 4, IMAGE_PE_OFFSET);
}

pe_section read_section(image_reader& r, uint32_t at) {
  pe_section s{};
  for (int i = 0; i < 8 && r.bytes()[at + i] != 0; ++i) s.name.push_back(static_cast<char>(r.bytes()[at + i]));
  s.virtual_size = r.u32(at + 8);
  s.address = r.u32(at + 12);
  s.raw_size = r.u32(at + 16);
  s.raw_pointer = r.u32(at + 20);
  s.relocations_and_lines[0] = r.u32(at + 24);
  s.relocations_and_lines[1] = r.u32(at + 28);
  s.relocations_and_lines[2] = r.u32(at + 32);
  s.characteristics = r.u32(at + 36);
  return s;
}

void show_section(image_reader& r, uint32_t at, const pe_section& s, const char* name, uint32_t characteristics) {
  r.heading(std::string("section ") + name + " (at " + hex(at, 3) + ")");
  std::string shown;
  for (char c : s.name) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  r.show("Name", "\"" + shown + "\"");
  if (s.name != name) r.problem(std::string("section table entry at ") + hex(at, 3) + " is not \"" + name + "\"");
  r.field("VirtualSize", at + 8, 4, std::nullopt);
  r.field("VirtualAddress", at + 12, 4, std::nullopt);
  r.field("SizeOfRawData", at + 16, 4, std::nullopt);
  r.field("PointerToRawData", at + 20, 4, s.address);
  r.field("PointerToRelocations", at + 24, 4, 0);
  r.field("PointerToLinenumbers", at + 28, 4, 0);
  r.field("NumberOfRelocations", at + 32, 2, 0);
  r.field("NumberOfLinenumbers", at + 34, 2, 0);
  r.field("Characteristics", at + 36, 4, characteristics);
}

struct pe_facts {
  pe_section text, data;
  uint32_t entry;
};

pe_facts inspect_pe_header(image_reader& r) {
  const uint32_t coff = image_layout::coff_header_offset;
  const uint32_t opt = image_layout::optional_header_offset;
  const uint32_t table = IMAGE_PE_SECTION_TABLE_OFFSET;
  pe_facts pe{read_section(r, table), read_section(r, table + IMAGE_PE_SECTION_HEADER_SIZE), r.u32(opt + 0x10)};
  const pe_section& text = pe.text;
  const pe_section& data = pe.data;

  r.heading("PE/COFF header");
  r.field("signature", IMAGE_PE_OFFSET, 4, IMAGE_PE_SIGNATURE);
  r.field("Machine", coff + 0, 2, IMAGE_PE_MACHINE_ARM);
  r.field("NumberOfSections", coff + 2, 2, IMAGE_PE_SECTION_COUNT);
  r.field("TimeDateStamp", coff + 4, 4, 0);
  r.field("PointerToSymbolTable", coff + 8, 4, 0);
  r.field("NumberOfSymbols", coff + 12, 4, 0);
  r.field("SizeOfOptionalHeader", coff + 16, 2, IMAGE_PE_OPTIONAL_HEADER_SIZE);
  r.field("Characteristics", coff + 18, 2, IMAGE_PE_CHARACTERISTICS);
  r.field("Magic", opt + 0x00, 2, IMAGE_PE32_MAGIC);
  r.field("MajorLinkerVersion", opt + 0x02, 1, IMAGE_PE_LINKER_MAJOR);
  r.field("MinorLinkerVersion", opt + 0x03, 1, IMAGE_PE_LINKER_MINOR);
  r.field("SizeOfCode", opt + 0x04, 4, text.raw_size);
  r.field("SizeOfInitializedData", opt + 0x08, 4, data.virtual_size);
  r.field("SizeOfUninitializedData", opt + 0x0C, 4, 0);
  r.field("AddressOfEntryPoint", opt + 0x10, 4, std::nullopt);
  r.field("BaseOfCode", opt + 0x14, 4, image_layout::text_start);
  r.field("BaseOfData", opt + 0x18, 4, data.address);
  r.field("ImageBase", opt + 0x1C, 4, 0);
  r.field("SectionAlignment", opt + 0x20, 4, IMAGE_SECTION_ALIGNMENT);
  r.field("FileAlignment", opt + 0x24, 4, IMAGE_FILE_ALIGNMENT);
  r.field("MajorOperatingSystemVersion", opt + 0x28, 2, 0);
  r.field("MinorOperatingSystemVersion", opt + 0x2A, 2, 0);
  r.field("MajorImageVersion", opt + 0x2C, 2, IMAGE_PE_IMAGE_MAJOR);
  r.field("MinorImageVersion", opt + 0x2E, 2, 0);
  r.field("MajorSubsystemVersion", opt + 0x30, 2, 0);
  r.field("MinorSubsystemVersion", opt + 0x32, 2, 0);
  r.field("Win32VersionValue", opt + 0x34, 4, 0);
  r.field("SizeOfImage", opt + 0x38, 4, uint64_t{data.address} + data.virtual_size);
  r.field("SizeOfHeaders", opt + 0x3C, 4, IMAGE_HEADERS_SIZE);
  r.field("CheckSum", opt + 0x40, 4, 0);
  r.field("Subsystem", opt + 0x44, 2, IMAGE_PE_SUBSYSTEM_EFI_APPLICATION);
  r.field("DllCharacteristics", opt + 0x46, 2, 0);
  r.field("SizeOfStackReserve", opt + 0x48, 4, 0);
  r.field("SizeOfStackCommit", opt + 0x4C, 4, 0);
  r.field("SizeOfHeapReserve", opt + 0x50, 4, 0);
  r.field("SizeOfHeapCommit", opt + 0x54, 4, 0);
  r.field("LoaderFlags", opt + 0x58, 4, 0);
  r.field("NumberOfRvaAndSizes", opt + 0x5C, 4, IMAGE_PE_DIRECTORY_COUNT);
  const char* directories[] = {"export", "import", "resource", "exception", "certificate", "base relocation"};
  for (int i = 0; i < IMAGE_PE_DIRECTORY_COUNT; ++i) {
    r.field(std::string(directories[i]) + " directory RVA", opt + 0x60 + 8 * i, 4, 0);
    r.field(std::string(directories[i]) + " directory size", opt + 0x64 + 8 * i, 4, 0);
  }

  show_section(r, table, text, ".text", IMAGE_PE_TEXT_CHARACTERISTICS);
  show_section(r, table + IMAGE_PE_SECTION_HEADER_SIZE, data, ".data", IMAGE_PE_DATA_CHARACTERISTICS);
  r.heading("header padding");
  r.field("no-op", IMAGE_HEADER_PADDING_OFFSET, 4, IMAGE_HEADER_PADDING_WORD);
  r.field("no-op", IMAGE_HEADER_PADDING_OFFSET + 4, 4, IMAGE_HEADER_PADDING_WORD);
  if (!r.zero(IMAGE_HEADER_PADDING_OFFSET + 8, IMAGE_HEADERS_SIZE))
    r.problem("the bytes from 0x140 to 0x1000 are not all zero");

  // Section placement: .text from the headers to .data, .data to the end of the file.
  if (text.address != image_layout::text_start || text.virtual_size != text.raw_size ||
      text.raw_size % IMAGE_SECTION_ALIGNMENT != 0 || uint64_t{text.address} + text.raw_size != data.address)
    r.problem(".text does not span whole pages from 0x1000 to the start of .data");
  if (data.address % IMAGE_SECTION_ALIGNMENT != 0 || data.raw_size % IMAGE_FILE_ALIGNMENT != 0 ||
      uint64_t{data.address} + data.raw_size != r.size())
    r.problem(".data does not start on a page and run, in whole file-alignment units, to the end of the file");
  if (data.virtual_size % IMAGE_FILE_ALIGNMENT != 0 || data.virtual_size < data.raw_size)
    r.problem(".data VirtualSize is not a multiple of the file alignment covering its raw data");
  if (pe.entry < text.address || pe.entry >= uint64_t{text.address} + text.raw_size)
    r.problem("AddressOfEntryPoint " + hex(pe.entry) + " lies outside .text");
  return pe;
}

void inspect_record_and_payload(image_reader& r, const pe_facts& pe) {
  uint32_t record = r.u32(IMAGE_RECORD_POINTER_OFFSET);
  r.heading("image_size_record (at " + hex(record) + ")");
  if (record % 4 != 0 || record < image_layout::text_start ||
      uint64_t{record} + image_layout::record_size > pe.data.address || pe.data.address > r.size()) {
    r.problem("the size record offset " + hex(record) + " does not point at an aligned record inside .text");
    return;
  }
  const uint32_t record_end = record + image_layout::record_size;
  r.field("record length in words", record, 4, IMAGE_RECORD_WORDS);
  r.field("tag", record + 4, 4, IMAGE_RECORD_TAG);
  uint32_t size_word = r.field("inflated_size_word offset", record + 8, 4, std::nullopt);
  uint32_t stream_length = r.field("XZ stream length", record + 12, 4, std::nullopt);
  r.field("kernel offset from start of RAM", record + 16, 4, KERNEL_OFFSET);
  uint32_t heap = r.field("decompressor heap size", record + 20, 4, std::nullopt);
  r.field("end of records", record + 24, 4, 0);
  if (heap % HEAP_ALIGNMENT != 0) r.problem("the heap size " + hex(heap) + " is not a multiple of 8");
  uint64_t memory_needed = align_up(uint64_t{pe.data.raw_size} + image_layout::stack_size + heap, IMAGE_FILE_ALIGNMENT);
  if (pe.data.virtual_size < memory_needed)
    r.problem(".data VirtualSize " + hex(pe.data.virtual_size) + " does not cover the stack and the heap");

  r.heading("payload");
  if (size_word < record_end || uint64_t{size_word} + 4 > pe.data.address) {
    r.problem("inflated_size_word offset " + hex(size_word) + " does not lie between the size record and .data");
    return;
  }
  uint32_t kernel_size = r.u32(size_word);
  r.show("inflated_size_word (kernel length)", std::to_string(kernel_size) + " bytes");
  if (kernel_size == 0) r.problem("inflated_size_word is 0");
  if (pe.data.address != align_up(uint64_t{size_word} + 4, IMAGE_SECTION_ALIGNMENT))
    r.problem(".data does not start at the first page boundary behind inflated_size_word");
  else if (!r.zero(size_word + 4, pe.data.address))
    r.problem("the padding between inflated_size_word and .data is not zero");

  auto stream = read_stream_ending_at(r.bytes().subspan(record_end, size_word - record_end));
  if (!stream) {
    r.problem("payload: " + stream.error());
    return;
  }
  const stream_properties& p = stream.value();
  uint32_t stream_start = static_cast<uint32_t>(size_word - p.stream_size);
  r.show("XZ stream offset", hex(stream_start));
  r.show("XZ stream length", std::to_string(p.stream_size) + " bytes");
  r.show("compressed input (with size word)", std::to_string(p.stream_size + 4) + " bytes");
  r.show("check", p.check == xz_check_crc32 ? "CRC32" : "type " + std::to_string(p.check));
  r.show("blocks", std::to_string(p.block_count));
  std::string filters;
  for (uint64_t id : p.filters) {
    if (!filters.empty()) filters += ", ";
    filters += id == xz_filter_arm ? "BCJ ARM" : id == xz_filter_lzma2 ? "LZMA2" : hex(id, 2);
  }
  r.show("filters", filters);
  r.show("LZMA2 dictionary", std::to_string(p.dictionary) + " bytes");
  r.show("uncompressed size (index)", std::to_string(p.uncompressed_size) + " bytes");
  if (p.stream_size != stream_length)
    r.problem("the size record gives the stream length " + std::to_string(stream_length) + ", the stream is " +
              std::to_string(p.stream_size) + " bytes");
  if (p.check != xz_check_crc32) r.problem("the stream's check type is not CRC32");
  if (p.block_count != 1) r.problem("the stream has " + std::to_string(p.block_count) + " blocks, not one");
  if (p.filters != std::vector<uint64_t>{xz_filter_arm, xz_filter_lzma2})
    r.problem("the stream's filter chain is not BCJ ARM followed by LZMA2");
  if (p.uncompressed_size != kernel_size)
    r.problem("the stream's index gives " + std::to_string(p.uncompressed_size) +
              " uncompressed bytes, inflated_size_word " + std::to_string(kernel_size));
  if (heap < uint64_t{p.dictionary} + image_layout::heap_headroom)
    r.problem("the heap (" + std::to_string(heap) + " bytes) cannot hold the stream's dictionary (" +
              std::to_string(p.dictionary) + " bytes) and the decoder's state");
  auto decoded = verify_stream_decodes(r.bytes().subspan(stream_start, p.stream_size), kernel_size);
  r.show("decodes", decoded ? "yes, CRC32 correct" : "no");
  if (!decoded) r.problem("payload: " + decoded.error());
}

}  // namespace

inspection inspect_image(std::span<const uint8_t> image) {
  inspection report;
  if (image.size() < IMAGE_HEADERS_SIZE + IMAGE_FILE_ALIGNMENT) {
    report.problems.push_back("not a boot image: the file is only " + std::to_string(image.size()) + " bytes");
    return report;
  }
  if (read_u32(image, 0) != IMAGE_MZ_WORD || read_u32(image, IMAGE_MAGIC_OFFSET) != IMAGE_MAGIC) {
    report.problems.push_back("not a boot image: no boot header (MZ code word and magic 0x016F2818)");
    return report;
  }
  if (read_u32(image, IMAGE_PE_POINTER_OFFSET) != IMAGE_PE_OFFSET ||
      read_u32(image, IMAGE_PE_OFFSET) != IMAGE_PE_SIGNATURE) {
    report.problems.push_back("not a boot image: no PE/COFF header at offset 0x40");
    return report;
  }
  report.recognised = true;
  image_reader reader(image, report);
  inspect_boot_header(reader);
  pe_facts pe = inspect_pe_header(reader);
  inspect_record_and_payload(reader, pe);
  return report;
}
