/* fault_bad_write.S - main writes one word just past the end of SDRAM. */
    .syntax unified
    .arm
    .text
    .global main
    .type   main, %function
main:
    ldr     r0, =0x0c800000         /* first address after the 8 MB */
    mov     r1, #0x55
    str     r1, [r0]
1:  b       1b
    .size   main, . - main
