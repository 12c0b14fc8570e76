// A minimal firmware for the fuzzers: pool memory from the C heap at the exact sizes
// asked for, so that the sanitizers see every overrun, and a console that discards text.
#pragma once

// Points system_table at the fuzz firmware. Cheap; call it at the start of every input.
void install_fuzz_firmware();
