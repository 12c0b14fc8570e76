// Reads a boot image file back: every header field, the size record and the payload
// stream, each checked against the rules by which the tool writes them.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

struct inspection {
  bool recognised = false;            // it has the boot header and PE/COFF header of such an image
  std::vector<std::string> lines;     // the fields, in file order, one per line
  std::vector<std::string> problems;  // every inconsistency found

  bool ok() const { return recognised && problems.empty(); }
};

inspection inspect_image(std::span<const uint8_t> image);
