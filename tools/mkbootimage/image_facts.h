// Where the linked image put everything: the values that the headers and the size
// record are written from, all as offsets in the file (= link addresses).
#pragma once

#include <stdint.h>

struct image_facts {
  uint32_t boot_entry = 0;        // first byte of the code, where the header branches to
  uint32_t efi_entry = 0;         // efi_pe_entry, the PE/COFF entry point
  uint32_t record_offset = 0;     // image_size_record
  uint32_t payload_offset = 0;    // first byte of the XZ stream
  uint32_t payload_size = 0;      // length of the XZ stream
  uint32_t size_word_offset = 0;  // inflated_size_word, directly behind the stream
  uint32_t data_start = 0;        // ".data": first multiple of 0x1000 behind the size word
  uint32_t file_size = 0;         // end of the file part of ".data" (multiple of 0x200)
  uint32_t bss_end = 0;           // end of the zero-initialised data behind the file
  uint32_t stack_top = 0;         // = start of the heap
  uint32_t heap_end = 0;
  uint32_t heap_size = 0;
  uint32_t dictionary = 0;        // LZMA2 dictionary of the stream
  uint32_t kernel_size = 0;       // inflated_size_word
  uint32_t relocation_count = 0;  // R_ARM_RELATIVE entries applied at run time

  // ".text" runs from the end of the headers to ".data".
  uint32_t text_size() const;
  // ".data" in memory: initialised data, zero-initialised data, stack and heap, so that
  // a PE/COFF loader provides the whole area, rounded up to the file alignment.
  uint32_t data_virtual_size() const;
  uint32_t size_of_image() const { return data_start + data_virtual_size(); }
};
