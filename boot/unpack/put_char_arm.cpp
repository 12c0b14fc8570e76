#include "boot/unpack/halt.h"

// The boot wrapper has no console: its texts are dropped here.
extern "C" void put_char(char /*c*/) {}
