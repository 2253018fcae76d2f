/*
 * defs_probe_asm.S - the same selection of definitions as probe_cxx_values
 * (defs_probe.cpp), in the same order, as the assembler sees them: register
 * and slot names stand for their addresses.
 */
#include "common_types.h"
#include "fix_types.h"
#include "s3cev40.h"
#include "s3c44b0x.h"
#include "system.h"
#include "common_conf.h"
#include "timers.h"

    .section .rodata
    .balign 4
    .global probe_asm_values
probe_asm_values:
    .word INTMSK, I_ISPC, LCDCON3, SPUCR, RTCCON
    .word TCNTO5, IISFIF, UTXH0, PDATG
    .word pISR_RESET, pISR_FIQ, pISR_TIMER0, pISR_TS
    .word pISR_KEYPAD, pISR_USB
    .word SEGS, KEYPAD_ADDR, ROM_SIZE, RAM_SIZE, SP_SIZE
    .word USRSTACK, SVCSTACK, UNDSTACK, ABTSTACK, IRQSTACK, FIQSTACK
    .word BIT_TIMER0, BIT_GLOBAL, BIT_TS, BIT_KEYPAD, BIT_PB, BIT_RIGHTPB
    .word SVCMODE, SYSMODE, PSR_I_BIT
    .word UART0_BAUD_RATE, UART0_IO_METHOD, TIMER_INTERVAL, TRUE, ON
    .word MIN_FIX16, MIN_FIX32
probe_asm_values_end:
    .global probe_asm_count
probe_asm_count:
    .word (probe_asm_values_end - probe_asm_values) / 4

    /* The register names work as literal-pool operands. */
    .text
    .arm
    .global probe_asm_intmsk_addr
probe_asm_intmsk_addr:
    ldr     r0, =INTMSK
    bx      lr
    .ltorg
