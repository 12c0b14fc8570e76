#include "tools/mkbootimage/image_facts.h"

#include "boot/image_layout.h"
#include "tools/mkbootimage/byte_order.h"

uint32_t image_facts::text_size() const { return data_start - image_layout::text_start; }

uint32_t image_facts::data_virtual_size() const {
  return static_cast<uint32_t>(align_up(heap_end - data_start, image_layout::file_alignment));
}
