// Entry of the decode benchmark: a stack, cleared zero-initialised data, then db_main.
    .syntax unified
    .arm
    .arch armv7-a

// db_entry: first byte of the harness, started by QEMU at its link address.
//   in:   nothing; out: never returns
    .section .text.entry, "ax"
    .global db_entry
db_entry:
    ldr     sp, =db_stack_top
    ldr     r0, =db_bss_start
    ldr     r1, =db_bss_end
    mov     r2, #0
1:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     1b
    bl      db_main
2:  b       2b
    .ltorg

// db_read_counter: r0/r1 = CNTVCT (low, high). Changes nothing else.
    .text
    .global db_read_counter
    .type db_read_counter, %function
db_read_counter:
    mrrc    p15, 1, r0, r1, c14
    bx      lr

// db_semihost: r0 = operation, r1 = argument; returns the answer in r0.
    .global db_semihost
    .type db_semihost, %function
db_semihost:
    svc     0x123456
    bx      lr

    .section .note.GNU-stack, "", %progbits
