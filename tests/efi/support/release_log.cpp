/*
 * Observes memory releases by hooking the two free services. Each hook looks up the block, appends
 * a record stamped with the current console length, and then calls the memory model and returns
 * its status. after_message later compares those stamps with the position of a message.
 */
#include "support/release_log.h"

#include <sstream>

#include "support/fake_firmware.h"

// The hooks capture this, so the log must stay alive and in place while they can run.
release_log::release_log(fake_firmware& firmware) : firmware_(firmware) {
  firmware_.hooks.FreePool = [this](void* buffer) {
    // Looked up before the release, while the model still knows the block's size and type.
    const fake_allocation* block = firmware_.memory.pool_block(buffer);
    records_.push_back({true, uint64_t(uintptr_t(buffer)), block ? block->pool_size : 0,
                        block ? block->type : EfiMaxMemoryType, firmware_.console.text().size()});
    return firmware_.memory.free_pool(buffer);
  };
  firmware_.hooks.FreePages = [this](EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    const fake_allocation* allocation = firmware_.memory.page_allocation_at(memory);
    records_.push_back({false, memory, pages * 4096, allocation ? allocation->type : EfiMaxMemoryType,
                        firmware_.console.text().size()});
    return firmware_.memory.free_pages(memory, pages);
  };
}

std::vector<release_record> release_log::after_message(const std::string& text) const {
  const size_t position = firmware_.console.text().find(text);
  std::vector<release_record> after;
  if (position == std::string::npos) return after;
  // A message found at offset 100 with 20 characters selects releases stamped 120 or more, those
  // made once it was fully printed.
  for (const release_record& r : records_)
    if (r.console_length >= position + text.size()) after.push_back(r);
  return after;
}

std::string describe(const release_record& record) {
  std::ostringstream out;
  // Gives for example "pool 0x1f00 size 64": the address in hex, the size back in decimal.
  out << (record.pool ? "pool " : "pages ") << std::hex << "0x" << record.address << std::dec << " size "
      << record.size;
  return out.str();
}
