#include "boot/unpack/xz_failure.h"

const char* xz_failure_message(lzma_ret result) {
  switch (result) {
    case LZMA_OK:
      return nullptr;
    case LZMA_MEM_ERROR:
      return "XZ decompressor ran out of memory";
    case LZMA_FORMAT_ERROR:
      return "Input is not in the XZ format (wrong magic bytes)";
    case LZMA_OPTIONS_ERROR:
      return "Input was encoded with settings that are not supported by this XZ decoder";
    case LZMA_DATA_ERROR:
    case LZMA_BUF_ERROR:
      return "XZ-compressed data is corrupt";
    default:
      return "Bug in the XZ decompressor";
  }
}
