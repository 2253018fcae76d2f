/* Test image for the simulator core: exception entry and return, SWI and
 * undefined-instruction dispatch, a fault on unmapped memory. Linked at the
 * start of SDRAM like the firmware, called function by function by the tests. */
    .arm
    .text
    .global main
main:
    b   main

/* torture(iterations): a long register-, flag- and memory-heavy computation
 * whose every instruction ends a block, so an interrupt can land between
 * any two of them. Leaves r0-r12, sp, lr and the flags in torture_result. */
.macro OP insn:vararg
    \insn
    b   .Lop\@
.Lop\@:
.endm
    .global torture
torture:
    stmfd   sp!, {r4-r12, lr}
    mov     r12, r0                 @ iterations
    ldr     r0, =0x12345678
    ldr     r1, =0x9abcdef0
    mov     r2, #1
    mov     r3, #3
    mov     r4, #5
    mov     r5, #7
    mov     r6, #11
    mov     r7, #13
    mov     r8, #17
    mov     r9, #19
    mov     r10, #23
    mov     r11, #29
    ldr     lr, =0x0badf00d
torture_loop:
    OP adds   r0, r0, r1
    OP adcs   r1, r1, r2, ror #3
    OP eor    r2, r2, r0, lsl #1
    OP subs   r3, r3, r4
    OP mulne  r4, r5, r3
    OP addcs  r5, r5, #1
    OP addcc  r5, r5, r6, lsr #2
    OP orr    r6, r6, r7, ror #7
    OP stmfd  sp!, {r0-r3}
    OP rsbs   r7, r7, r8
    OP ldmfd  sp!, {r8-r11}
    OP sbcs   r8, r8, r9
    OP movmi  r9, r9, ror #5
    OP bic    r10, r10, r11, lsl #9
    OP teq    r11, r0
    OP addeq  r11, r11, #0x100
    OP eorne  r11, r11, lr
    OP add    lr, lr, r2
    OP str    r0, [sp, #-4]!
    OP ldr    r4, [sp], #4
    OP umull  r2, r3, r0, r1
    subs    r12, r12, #1
    bne     torture_loop
    ldr     r12, =torture_result
    stmia   r12, {r0-r11}
    str     lr, [r12, #48]
    str     sp, [r12, #52]
    mrs     r0, cpsr
    str     r0, [r12, #56]
    ldmfd   sp!, {r4-r12, pc}

/* IRQ handler for the torture test: saves what it uses, scrambles every
 * register and flag of IRQ mode, acknowledges its source and returns. */
    .global torture_irq
torture_irq:
    stmfd   sp!, {r0-r12, lr}
    ldr     r0, =irq_count
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    ldr     r0, =irq_source_mask
    ldr     r0, [r0]
    ldr     r1, =0x01e00024         @ I_ISPC
    str     r0, [r1]
    mvn     r0, #0
    mov     r1, r0
    mov     r2, r0
    mov     r3, r0
    mov     r4, r0
    mov     r5, r0
    mov     r6, r0
    mov     r7, r0
    mov     r8, r0
    mov     r9, r0
    mov     r10, r0
    mov     r11, r0
    mov     r12, r0
    msr     cpsr_f, #0xf0000000     @ N Z C V all set in IRQ mode
    ldmfd   sp!, {r0-r12, lr}
    subs    pc, lr, #4

/* swi_probe(): takes an SWI and an undefined instruction; their handlers
 * record the return address and the saved status they were given. */
    .global swi_probe
swi_probe:
    stmfd   sp!, {r4, lr}
    ldr     r4, =0x0c7fff08         @ pISR_SWI
    ldr     r0, =swi_handler
    str     r0, [r4]
    ldr     r4, =0x0c7fff04         @ pISR_UNDEF
    ldr     r0, =und_handler
    str     r0, [r4]
    msr     cpsr_f, #0x60000000     @ Z and C set: must survive both exceptions
swi_site:
    swi     0x42
und_site:
    .word   0xe7f000f0              @ permanently undefined
    mrs     r0, cpsr
    ldmfd   sp!, {r4, pc}

swi_handler:
    ldr     r12, =probe_log
    str     lr, [r12, #0]
    mrs     r11, spsr
    str     r11, [r12, #4]
    mrs     r11, cpsr
    str     r11, [r12, #8]
    movs    pc, lr
und_handler:
    ldr     r12, =probe_log
    str     lr, [r12, #12]
    mrs     r11, spsr
    str     r11, [r12, #16]
    mrs     r11, cpsr
    str     r11, [r12, #20]
    movs    pc, lr

    .global swi_site_addr, und_site_addr
swi_site_addr: .word swi_site
und_site_addr: .word und_site

/* read_unmapped(): a load from an address where nothing is mapped. */
    .global read_unmapped
read_unmapped:
    ldr     r0, =0x20000000
    ldr     r0, [r0]
    bx      lr

/* read_misaligned(): a word load from an address that is not a multiple of 4. */
    .global read_misaligned
read_misaligned:
    ldr     r0, =0x0c200002
    ldr     r0, [r0]
    bx      lr

/* irq_stack_poke(n): writes one word n bytes below the IRQ stack pointer,
 * in IRQ mode, as a deep handler would. */
    .global irq_stack_poke
irq_stack_poke:
    mrs     r2, cpsr
    bic     r3, r2, #0x1f
    orr     r3, r3, #0x12
    msr     cpsr_c, r3
    sub     r1, sp, r0
    str     r0, [r1]
    msr     cpsr_c, r2
    bx      lr

/* raise_undefined(): an undefined instruction with the default slot. */
    .global raise_undefined
raise_undefined:
    .word   0xe7f000f0
    bx      lr

/* spin(n): counts down n loops (a busy loop for speed measurements). */
    .global spin
spin:
    subs    r0, r0, #1
    bne     spin
    bx      lr

    .ltorg

    .data
    .global torture_result, irq_count, irq_source_mask, probe_log
torture_result:  .space 64
irq_count:       .word 0
irq_source_mask: .word 0
probe_log:       .space 32
