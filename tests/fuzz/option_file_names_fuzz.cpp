// The load options as any bytes of any size; every "dtb=" name is taken from them as the
// device-tree loader takes it. The buffer holds exactly LoadOptionsSize bytes, so a read
// past the options is caught. Every found name must be a name the loader may open, and
// every search must move the cursor forward.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "efi/files/option_file_names.h"

namespace {

bool ends_name(CHAR16 unit) { return unit == 0x0000 || unit == 0x0020 || unit == 0x000A; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  void* options = size != 0 ? malloc(size) : nullptr;
  if (size != 0) memcpy(options, data, size);

  load_options_cursor cursor = load_options_start(options, static_cast<uint32_t>(size));
  const CHAR16* const end = cursor.position + cursor.remaining;
  option_file_name name;
  for (;;) {
    const load_options_cursor before = cursor;
    if (!next_option_file_name(cursor, u"dtb=", 8, name)) {
      if (cursor.position != before.position || cursor.remaining != before.remaining) abort();
      break;
    }
    if (cursor.remaining >= before.remaining || cursor.position + cursor.remaining != end) abort();
    uint32_t length = 0;
    while (length <= option_file_name_limit && name[length] != 0) {
      if (ends_name(name[length]) || name[length] == u'/') abort();
      ++length;
    }
    if (length > option_file_name_limit) abort();
    if (length != 0 && name[0] == u'\\') abort();
  }

  free(options);
  return 0;
}
