/*
 * system.h - processor modes and operations on the processor status
 * register (CPSR), for ARM state.
 *
 * The mode values and PSR bit masks are visible to preprocessed assembly;
 * the operations are GCC inline assembly, C/C++ only. Each acts on the
 * processor that executes it and takes effect at once.
 *
 * Caution: SET_OPMODE and IRQ_NESTING_* switch the banked stack pointer
 * under the compiler's feet. Use them only where no value the compiler keeps
 * on the stack is needed across the switch (sys_init switches once, before
 * any local state matters; a nesting handler keeps its working values in
 * registers between the pair).
 */
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"

/* Mode field (bits 4..0) of the status register */
#define USRMODE      0x10
#define FIQMODE      0x11
#define IRQMODE      0x12
#define SVCMODE      0x13
#define ABTMODE      0x17
#define UNDMODE      0x1b
#define SYSMODE      0x1f

#define PSR_MODE_MASK  0x1f
#define PSR_I_BIT      0x80      /* set: IRQ disabled */
#define PSR_F_BIT      0x40      /* set: FIQ disabled */

#ifndef __ASSEMBLER__

/* One no-operation instruction. */
#define NOP     __asm__ __volatile__("nop")

/* Compiler barrier: no instruction, no memory access moved across it. */
#define MEMBAR  __asm__ __volatile__("" ::: "memory")

/* Replace the mode field, keeping the other control bits. */
#define SET_OPMODE(mode)                                                    \
    do {                                                                    \
        uint32 sys_psr_;                                                    \
        __asm__ __volatile__("mrs %0, cpsr\n\t"                             \
                             "bic %0, %0, #0x1f\n\t"                        \
                             "orr %0, %0, %1\n\t"                           \
                             "msr cpsr_c, %0"                               \
                             : "=&r"(sys_psr_)                              \
                             : "r"((uint32)(mode) & PSR_MODE_MASK)          \
                             : "memory");                                   \
    } while (0)

/* Set bit 7 (I) to value: 1 disables IRQ, 0 enables it. */
#define SET_IRQFLAG(value)                                                  \
    do {                                                                    \
        uint32 sys_psr_;                                                    \
        __asm__ __volatile__("mrs %0, cpsr\n\t"                             \
                             "bic %0, %0, #0x80\n\t"                        \
                             "orr %0, %0, %1\n\t"                           \
                             "msr cpsr_c, %0"                               \
                             : "=&r"(sys_psr_)                              \
                             : "r"(((uint32)(value) & 1) << 7)              \
                             : "memory");                                   \
    } while (0)

/* Set bit 6 (F) to value: 1 disables FIQ, 0 enables it. */
#define SET_FIQFLAG(value)                                                  \
    do {                                                                    \
        uint32 sys_psr_;                                                    \
        __asm__ __volatile__("mrs %0, cpsr\n\t"                             \
                             "bic %0, %0, #0x40\n\t"                        \
                             "orr %0, %0, %1\n\t"                           \
                             "msr cpsr_c, %0"                               \
                             : "=&r"(sys_psr_)                              \
                             : "r"(((uint32)(value) & 1) << 6)              \
                             : "memory");                                   \
    } while (0)

/*
 * INT_DISABLE saves the whole status register and disables IRQ and FIQ;
 * INT_ENABLE writes the saved control bits back, so the interrupt state
 * (and mode) from before returns. Used as a pair in one block of one
 * function; pairs nest. The saved word lives in a local variable of the
 * block the pair opens and closes rather than in a hidden push: a push the
 * compiler does not know about would shift every sp-relative access to its
 * own locals. An unpaired use does not compile.
 */
#define INT_DISABLE                                                         \
    {                                                                       \
        uint32 sys_saved_psr_, sys_psr_;                                    \
        __asm__ __volatile__("mrs %0, cpsr\n\t"                             \
                             "orr %1, %0, #0xc0\n\t"                        \
                             "msr cpsr_c, %1"                               \
                             : "=&r"(sys_saved_psr_), "=&r"(sys_psr_)       \
                             :                                              \
                             : "memory");                                   \
        (void)sys_psr_

#define INT_ENABLE                                                          \
        __asm__ __volatile__("msr cpsr_c, %0"                               \
                             :                                              \
                             : "r"(sys_saved_psr_)                          \
                             : "memory");                                   \
    }

/*
 * Nested IRQs, inside an IRQ handler after it has saved its return address:
 * push SPSR on the IRQ stack, switch to system mode with IRQ and FIQ enabled
 * and push the system-mode link register on the system stack. From here on a
 * higher-priority IRQ can preempt the handler. IRQ_NESTING_DISABLE is the
 * reverse, before the handler returns: back to IRQ mode with IRQ disabled
 * and FIQ enabled, SPSR restored. Both use lr as their scratch register.
 */
#define IRQ_NESTING_ENABLE                                                  \
    __asm__ __volatile__("mrs lr, spsr\n\t"                                 \
                         "stmfd sp!, {lr}\n\t"                              \
                         "msr cpsr_c, #0x1f\n\t"                            \
                         "stmfd sp!, {lr}"                                  \
                         ::: "lr", "memory")

#define IRQ_NESTING_DISABLE                                                 \
    __asm__ __volatile__("ldmfd sp!, {lr}\n\t"                              \
                         "msr cpsr_c, #0x92\n\t"                            \
                         "ldmfd sp!, {lr}\n\t"                              \
                         "msr spsr_cxsf, lr"                                \
                         ::: "lr", "memory")

/* mutex points to a byte: swap 1 in (swpb) until the old value was not 1. */
#define LOCK_MUTEX(mutex)                                                   \
    do {                                                                    \
        uint32 sys_old_;                                                    \
        __asm__ __volatile__("1:\n\t"                                       \
                             "swpb %0, %1, [%2]\n\t"                        \
                             "cmp %0, #1\n\t"                               \
                             "beq 1b"                                       \
                             : "=&r"(sys_old_)                              \
                             : "r"(1), "r"((volatile uint8 *)(mutex))       \
                             : "cc", "memory");                             \
    } while (0)

#define UNLOCK_MUTEX(mutex)                                                 \
    do {                                                                    \
        MEMBAR;                                                             \
        *(volatile uint8 *)(mutex) = 0;                                     \
    } while (0)

/* ---------------------------------------------------------------------
 * System module operations (system start-up and exceptions): declarations
 * are added here by that module.
 * ------------------------------------------------------------------- */
#ifdef __cplusplus
extern "C" {
#endif

/* --- begin: system module declarations --- */

/* Master clock in Hz: CLKIN at load, 64000000 once sys_init has run. */
extern uint32 mclk;

/* Watchdog off, 64 MHz PLL, all clocks on, interrupts masked and vectored,
 * dummy handlers in every slot, ports, UART0 and the start-up banner. */
void sys_init(void);
/* Next 4-byte-aligned block of nbytes from the SDRAM above the image;
 * NULL if it would reach the preloaded media at 0x0c400000. */
void *getmem(uint32 nbytes);
/* Idle request: the core stops until an interrupt wakes it. */
void sleep(void);

/* Dummy handlers: each reports "ejecutando <its name>" as a fatal error. */
void isr_SWI_dummy(void);
void isr_UNDEF_dummy(void);
void isr_IRQ_dummy(void);
void isr_FIQ_dummy(void);
void isr_PABORT_dummy(void);
void isr_DABORT_dummy(void);
void isr_ADC_dummy(void);
void isr_RTC_dummy(void);
void isr_UTXD1_dummy(void);
void isr_UTXD0_dummy(void);
void isr_SIO_dummy(void);
void isr_IIC_dummy(void);
void isr_URXD1_dummy(void);
void isr_URXD0_dummy(void);
void isr_TIMER5_dummy(void);
void isr_TIMER4_dummy(void);
void isr_TIMER3_dummy(void);
void isr_TIMER2_dummy(void);
void isr_TIMER1_dummy(void);
void isr_TIMER0_dummy(void);
void isr_UERR01_dummy(void);
void isr_WDT_dummy(void);
void isr_BDMA1_dummy(void);
void isr_BDMA0_dummy(void);
void isr_ZDMA1_dummy(void);
void isr_ZDMA0_dummy(void);
void isr_TICK_dummy(void);
void isr_PB_dummy(void);
void isr_ETHERNET_dummy(void);
void isr_TS_dummy(void);
void isr_KEYPAD_dummy(void);
void isr_USB_dummy(void);

/* --- end: system module declarations --- */

#ifdef __cplusplus
}
#endif

#endif /* !__ASSEMBLER__ */

#endif /* SYSTEM_H */
