/* fault_unmapped_exec.S - main jumps to an address where nothing is mapped. */
    .syntax unified
    .arm
    .text
    .global main
    .type   main, %function
main:
    ldr     r0, =0x20000000
    bx      r0
    .size   main, . - main
