// The hypervisor-call protocol of the HYP-mode stub (boot/hyp/hyp_stub.S): HVC #0 from
// SVC mode with the function code in r0 and its argument in r1; the result comes back
// in r0. Included by assembly and by C++.
#pragma once

#define HYP_FN_SET_VECTOR_BASE 0        // HVBAR = r1; r0 = 0
#define HYP_FN_JUMP 1                   // branch to r1 in HYP mode; does not return
#define HYP_FN_UNKNOWN_RESULT 0x0BADCA11

// Processor modes (CPSR bits 4:0).
#define CPSR_MODE_MASK 0x1F
#define CPSR_MODE_SVC 0x13
#define CPSR_MODE_HYP 0x1A

// HVBAR ignores its low five bits: a HYP vector table must start on a multiple of 32.
#define HYP_VECTOR_ALIGN 32
