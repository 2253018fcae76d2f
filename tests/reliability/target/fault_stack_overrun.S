/* fault_stack_overrun.S - main switches to IRQ mode (interrupts off) and
 * pushes words until it runs off the 256-byte IRQ stack. */
    .syntax unified
    .arm
    .text
    .global main
    .type   main, %function
main:
    msr     cpsr_c, #0xd2           /* IRQ mode, IRQ and FIQ disabled */
    mov     r0, #0
1:  push    {r0}
    add     r0, r0, #1
    b       1b
    .size   main, . - main
