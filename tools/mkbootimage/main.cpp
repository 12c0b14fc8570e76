// mkbootimage: wraps a kernel into a Korva boot image, or inspects one.
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkbootimage/mkbootimage.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return run_mkbootimage(arguments, std::cout, std::cerr);
}
