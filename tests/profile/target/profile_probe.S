/* A program whose cycles are known by hand, for the profiler's tests: run on
 * a bare core where every memory access takes one cycle, from _start, until
 * it reaches `done`. The cycles of each instruction are in the comments
 * (ARM7TDMI: S, N and I cycles, 1 each here; a PC write adds the refill,
 * 2). LINES: bit 0 drives the IRQ line, bit 1 the FIQ line. The IRQ
 * handler raises FIQ, which nests inside it. */
    .syntax unified
    .equ    LINES, 0x00f00000

    .arm
    .text
    .global vectors
    .type   vectors, %function
vectors:
    b       .                   @ reset (unused: the test starts at _start)
    b       .
    b       .
    b       .
    b       .
    b       .
    b       irq_handler         @ 3
    b       fiq_handler         @ 3
    .size   vectors, . - vectors

    .global _start
    .type   _start, %function
_start:                         @ self 7
    mov     sp, #0x8000         @ 1  supervisor stack
    msr     cpsr_c, #0xd2       @ 1  IRQ mode, interrupts off
    mov     sp, #0x9000         @ 1  IRQ stack
    msr     cpsr_c, #0x13       @ 1  supervisor, IRQ on
    bl      main                @ 3
    .global done
done:
    b       done                @ the test stops here
    .size   _start, . - _start

    .global main
    .type   main, %function
main:                           @ self 26
    push    {lr}                @ 2  (STR: 1N + 1)
    bl      leaf                @ 3
    bl      mid                 @ 3
    bl      leaf                @ 3
    ldr     r3, =thumb_fn       @ 3  (bit 0 set: a Thumb function)
    mov     lr, pc              @ 1  the interworking call of ARMv4T:
    bx      r3                  @ 3  LR = the instruction after BX
    bl      tail                @ 3
    pop     {pc}                @ 5  (LDR: 1S + 1 + 1I + refill)
    .ltorg
    .size   main, . - main

    .global leaf
    .type   leaf, %function
leaf:                           @ self 14
    mov     r0, #3              @ 1
1:  subs    r0, r0, #1          @ 1 x 3
    bne     1b                  @ 3 x 2 taken, 1 not taken
    bx      lr                  @ 3
    .size   leaf, . - leaf

    .global mid
    .type   mid, %function
mid:                            @ self 16
    push    {r4, lr}            @ 3
    mov     r4, #LINES          @ 1
    mov     r0, #1              @ 1
    str     r0, [r4]            @ 2  raises IRQ: taken right after this
    bl      leaf                @ 3
    pop     {r4, pc}            @ 6
    .size   mid, . - mid

    .global tail
    .type   tail, %function
tail:                           @ self 4
    mov     r0, #0              @ 1
    b       leaf                @ 3  a tail call: leaf counts under main
    .size   tail, . - tail

    .global irq_handler
    .type   irq_handler, %function
irq_handler:                    @ self 22 (entry 3 + vector branch 3 are [IRQ]'s)
    push    {r0, r4, lr}        @ 4
    mov     r4, #LINES          @ 1
    mov     r0, #0              @ 1
    str     r0, [r4]            @ 2  lowers the IRQ line
    mov     r0, #2              @ 1
    str     r0, [r4]            @ 2  raises FIQ: taken right after this
    bl      irq_work            @ 3
    pop     {r0, r4, lr}        @ 5  (no PC: 1S + 3 + 1I)
    subs    pc, lr, #4          @ 3  exception return
    .size   irq_handler, . - irq_handler

    .global fiq_handler
    .type   fiq_handler, %function
fiq_handler:                    @ self 7 (entry 3 + vector branch 3 are [FIQ]'s)
    mov     r8, #LINES          @ 1  (r8, r9: FIQ's own)
    mov     r9, #0              @ 1
    str     r9, [r8]            @ 2  lowers the FIQ line
    subs    pc, lr, #4          @ 3
    .size   fiq_handler, . - fiq_handler

    .global irq_work
    .type   irq_work, %function
irq_work:                       @ self 5
    mov     r0, r0              @ 1
    mov     r0, r0              @ 1
    bx      lr                  @ 3
    .size   irq_work, . - irq_work

    .thumb
    .global thumb_fn
    .type   thumb_fn, %function
    .thumb_func
thumb_fn:                       @ self 4
    movs    r0, #1              @ 1
    bx      lr                  @ 3  back to ARM
    .size   thumb_fn, . - thumb_fn
