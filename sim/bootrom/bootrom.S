/* Boot ROM of the simulated S3CEV40 board.
 *
 * The loader (in the simulator) places the firmware image, sets the stack of
 * every processor mode and calls main; this ROM only holds what the CPU
 * fetches on its own: the exception vectors, which jump through the RAM
 * handler table pISR_* with every register, the return address and the
 * saved status intact, and the dispatch of vectored IRQs by the source in
 * service (I_ISPR). Before main runs every slot holds the address of a trap
 * below, so an exception nobody handles is reported instead of lost.
 */
#include "bootrom_layout.h"

    .arm
    .section .text, "ax"
    .global _rom_start
_rom_start:
    b   reset_entry         @ 0x00 reset
    b   undef_entry         @ 0x04 undefined instruction
    b   swi_entry           @ 0x08 software interrupt
    b   pabort_entry        @ 0x0c prefetch abort
    b   dabort_entry        @ 0x10 data abort
    b   reserved_entry      @ 0x14 reserved
    b   irq_entry           @ 0x18 IRQ
    b   fiq_entry           @ 0x1c FIQ

/* Jump to the handler stored at slot address \slot. Uses 8 bytes of the
 * current mode's stack and leaves sp and every register as they were. */
.macro JUMP_THROUGH slot
    sub     sp, sp, #4              @ room for the handler address
    stmfd   sp!, {r0}
    ldr     r0, =\slot
    ldr     r0, [r0]
    str     r0, [sp, #4]
    ldmfd   sp!, {r0, pc}
.endm

    .balign 64
reset_entry:    JUMP_THROUGH (ROM_ISR_TABLE + 0x00)
undef_entry:    JUMP_THROUGH (ROM_ISR_TABLE + 0x04)
swi_entry:      JUMP_THROUGH (ROM_ISR_TABLE + 0x08)
pabort_entry:   JUMP_THROUGH (ROM_ISR_TABLE + 0x0c)
dabort_entry:   JUMP_THROUGH (ROM_ISR_TABLE + 0x10)
reserved_entry: b   (ROM_TRAP_BASE + 4 * 5)   @ never taken by an ARMv4 core
fiq_entry:      JUMP_THROUGH (ROM_ISR_TABLE + 0x1c)

/* IRQ: in vectored mode (INTCON bit 2 clear) jump through the slot of the
 * source in service, 0x0c7fff20 + 4 * bit; otherwise, or when no source is
 * in service, through pISR_IRQ. */
irq_entry:
    sub     sp, sp, #4
    stmfd   sp!, {r0-r2}
    ldr     r0, =ROM_INTCON
    ldr     r0, [r0]
    tst     r0, #4
    bne     irq_not_vectored
    ldr     r0, =ROM_I_ISPR
    ldr     r0, [r0]
    rsbs    r1, r0, #0              @ keep the lowest set bit: x & -x
    beq     irq_not_vectored
    and     r0, r0, r1
    ldr     r1, =0x077cb531         @ de Bruijn multiply: bit -> index
    mul     r2, r0, r1
    mov     r2, r2, lsr #27
    adr     r1, debruijn_index
    ldrb    r2, [r1, r2]
    ldr     r0, =(ROM_ISR_TABLE + 0x20)
    ldr     r0, [r0, r2, lsl #2]
    str     r0, [sp, #12]
    ldmfd   sp!, {r0-r2, pc}
irq_not_vectored:
    ldr     r0, =(ROM_ISR_TABLE + 0x18)
    ldr     r0, [r0]
    str     r0, [sp, #12]
    ldmfd   sp!, {r0-r2, pc}

debruijn_index:
    .byte  0,  1, 28,  2, 29, 14, 24,  3, 30, 22, 20, 15, 25, 17,  4,  8
    .byte 31, 27, 13, 23, 21, 19, 16,  7, 26, 12, 18,  6, 11,  5, 10,  9
    .ltorg

/* The traps: each is a loop the simulator recognises by its address. */
    .org ROM_TRAP_BASE
    .rept ROM_TRAP_COUNT
    b   .
    .endr
