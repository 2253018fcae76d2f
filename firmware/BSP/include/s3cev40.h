/*
 * s3cev40.h - Embest S3CEV40 board: memory map, board devices, mode stack
 * tops, the RAM table of handler addresses (pISR_*) and the names of what is
 * wired to the external interrupts.
 *
 * Same conventions as s3c44b0x.h, shared by C++ and preprocessed assembly:
 *   SEGS, pISR_x    C++: a volatile lvalue (8-bit for SEGS, 32-bit for the
 *                   slots: pISR_TIMER0 = (uint32)handler;).
 *                   Assembly: the address (ldr r0, =pISR_TIMER0).
 *   SEGS_ADDR, pISR_x_ADDR
 *                   the address as an integer constant in both languages.
 *   KEYPAD_ADDR     C++: pointer to the keypad's 8-bit read locations
 *                   (*(KEYPAD_ADDR + 0x1c)); assembly and KEYPAD_BASE: the
 *                   number 0x06000000.
 */
#ifndef S3CEV40_H
#define S3CEV40_H

#include "s3c44b0x.h"

#define CPU                 "S3C44B0X"
#define CLKIN               8000000              /* crystal, Hz */

/* Memory map */
#define ROM_START_ADDRESS   0x00000000
#define ROM_END_ADDRESS     0x001fffff
#define ROM_SIZE            (ROM_END_ADDRESS - ROM_START_ADDRESS + 1)

#define DEVICES_START       0x01c00000
#define DEVICES_END         0x0bffffff

#define RAM_START_ADDRESS   0x0c000000
#define RAM_END_ADDRESS     0x0c7fffff
#define RAM_SIZE            (RAM_END_ADDRESS - RAM_START_ADDRESS + 1)

/* The on-chip SRAM window as the board documents it; with the cache off the
 * chip maps 8 KB from SP_START_ADDRESS (the linker description uses all 8). */
#define SP_START_ADDRESS    0x10000000
#define SP_END_ADDRESS      0x100001ff
#define SP_SIZE             (SP_END_ADDRESS - SP_START_ADDRESS + 1)

#define CACHE_LRU_START     0x10004000
#define CACHE_LRU_END       0x100047ff

/* Board devices */
#define SEGS_ADDR           0x02140000           /* 7-segment display latch */
#define SEGS                IOREG8(SEGS_ADDR)
#define KEYPAD_BASE         0x06000000           /* keypad matrix, bank 3 */
#define KEYPAD_ADDR         IOPTR8(KEYPAD_BASE)

/* Debounce and settling delays, milliseconds */
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY   100
#define PB_KEYDOWN_DELAY     30
#define PB_KEYUP_DELAY       100
#define TS_DOWN_DELAY        20

/* Stack tops of the processor modes, set by the loader before main. Stacks
 * grow down; the user/system stack continues through the SDRAM below. */
#define USRSTACK            0x0c7ff000
#define SVCSTACK            0x0c7ff100
#define UNDSTACK            0x0c7ff200
#define ABTSTACK            0x0c7ff300
#define IRQSTACK            0x0c7ff400
#define FIQSTACK            0x0c7ff500

/* External interrupts by what the board wires to them. */
#define BIT_PB              BIT_EINT4567         /* push buttons */
#define BIT_ETHERNET        BIT_EINT3
#define BIT_TS              BIT_EINT2            /* touch screen pen down */
#define BIT_KEYPAD          BIT_EINT1
#define BIT_USB             BIT_EINT0

/* EXTINTPND bits of external interrupts 4 to 7 */
#define BIT_IDE_DMACK       BIT_EINT4
#define BIT_IDE_INTRQ       BIT_EINT5
#define BIT_LEFTPB          BIT_EINT6            /* left push button */
#define BIT_RIGHTPB         BIT_EINT7            /* right push button */

/* ---------------------------------------------------------------------
 * Handler address table. The boot ROM dispatches every exception and every
 * vectored interrupt by jumping to the word stored in the matching slot.
 * Exception slots first (0x14 is the reserved vector: no slot), then one
 * slot per interrupt source at ISR_STARTADDRESS + 0x20 + 4 * bit number.
 * ------------------------------------------------------------------- */
#define ISR_STARTADDRESS    0x0c7fff00
#define ISR_INT_SLOT_ADDR(intnum)  (ISR_STARTADDRESS + 0x20 + 4 * (intnum))

#define pISR_RESET_ADDR     (ISR_STARTADDRESS + 0x00)
#define pISR_UNDEF_ADDR     (ISR_STARTADDRESS + 0x04)
#define pISR_SWI_ADDR       (ISR_STARTADDRESS + 0x08)
#define pISR_PABORT_ADDR    (ISR_STARTADDRESS + 0x0c)
#define pISR_DABORT_ADDR    (ISR_STARTADDRESS + 0x10)
#define pISR_IRQ_ADDR       (ISR_STARTADDRESS + 0x18)
#define pISR_FIQ_ADDR       (ISR_STARTADDRESS + 0x1c)
#define pISR_ADC_ADDR       ISR_INT_SLOT_ADDR(INTNUM_ADC)
#define pISR_RTC_ADDR       ISR_INT_SLOT_ADDR(INTNUM_RTC)
#define pISR_UTXD1_ADDR     ISR_INT_SLOT_ADDR(INTNUM_UTXD1)
#define pISR_UTXD0_ADDR     ISR_INT_SLOT_ADDR(INTNUM_UTXD0)
#define pISR_SIO_ADDR       ISR_INT_SLOT_ADDR(INTNUM_SIO)
#define pISR_IIC_ADDR       ISR_INT_SLOT_ADDR(INTNUM_IIC)
#define pISR_URXD1_ADDR     ISR_INT_SLOT_ADDR(INTNUM_URXD1)
#define pISR_URXD0_ADDR     ISR_INT_SLOT_ADDR(INTNUM_URXD0)
#define pISR_TIMER5_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER5)
#define pISR_TIMER4_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER4)
#define pISR_TIMER3_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER3)
#define pISR_TIMER2_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER2)
#define pISR_TIMER1_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER1)
#define pISR_TIMER0_ADDR    ISR_INT_SLOT_ADDR(INTNUM_TIMER0)
#define pISR_UERR01_ADDR    ISR_INT_SLOT_ADDR(INTNUM_UERR01)
#define pISR_WDT_ADDR       ISR_INT_SLOT_ADDR(INTNUM_WDT)
#define pISR_BDMA1_ADDR     ISR_INT_SLOT_ADDR(INTNUM_BDMA1)
#define pISR_BDMA0_ADDR     ISR_INT_SLOT_ADDR(INTNUM_BDMA0)
#define pISR_ZDMA1_ADDR     ISR_INT_SLOT_ADDR(INTNUM_ZDMA1)
#define pISR_ZDMA0_ADDR     ISR_INT_SLOT_ADDR(INTNUM_ZDMA0)
#define pISR_TICK_ADDR      ISR_INT_SLOT_ADDR(INTNUM_TICK)
#define pISR_PB_ADDR        ISR_INT_SLOT_ADDR(INTNUM_EINT4567)
#define pISR_ETHERNET_ADDR  ISR_INT_SLOT_ADDR(INTNUM_EINT3)
#define pISR_TS_ADDR        ISR_INT_SLOT_ADDR(INTNUM_EINT2)
#define pISR_KEYPAD_ADDR    ISR_INT_SLOT_ADDR(INTNUM_EINT1)
#define pISR_USB_ADDR       ISR_INT_SLOT_ADDR(INTNUM_EINT0)

#define pISR_RESET          IOREG32(pISR_RESET_ADDR)
#define pISR_UNDEF          IOREG32(pISR_UNDEF_ADDR)
#define pISR_SWI            IOREG32(pISR_SWI_ADDR)
#define pISR_PABORT         IOREG32(pISR_PABORT_ADDR)
#define pISR_DABORT         IOREG32(pISR_DABORT_ADDR)
#define pISR_IRQ            IOREG32(pISR_IRQ_ADDR)
#define pISR_FIQ            IOREG32(pISR_FIQ_ADDR)
#define pISR_ADC            IOREG32(pISR_ADC_ADDR)
#define pISR_RTC            IOREG32(pISR_RTC_ADDR)
#define pISR_UTXD1          IOREG32(pISR_UTXD1_ADDR)
#define pISR_UTXD0          IOREG32(pISR_UTXD0_ADDR)
#define pISR_SIO            IOREG32(pISR_SIO_ADDR)
#define pISR_IIC            IOREG32(pISR_IIC_ADDR)
#define pISR_URXD1          IOREG32(pISR_URXD1_ADDR)
#define pISR_URXD0          IOREG32(pISR_URXD0_ADDR)
#define pISR_TIMER5         IOREG32(pISR_TIMER5_ADDR)
#define pISR_TIMER4         IOREG32(pISR_TIMER4_ADDR)
#define pISR_TIMER3         IOREG32(pISR_TIMER3_ADDR)
#define pISR_TIMER2         IOREG32(pISR_TIMER2_ADDR)
#define pISR_TIMER1         IOREG32(pISR_TIMER1_ADDR)
#define pISR_TIMER0         IOREG32(pISR_TIMER0_ADDR)
#define pISR_UERR01         IOREG32(pISR_UERR01_ADDR)
#define pISR_WDT            IOREG32(pISR_WDT_ADDR)
#define pISR_BDMA1          IOREG32(pISR_BDMA1_ADDR)
#define pISR_BDMA0          IOREG32(pISR_BDMA0_ADDR)
#define pISR_ZDMA1          IOREG32(pISR_ZDMA1_ADDR)
#define pISR_ZDMA0          IOREG32(pISR_ZDMA0_ADDR)
#define pISR_TICK           IOREG32(pISR_TICK_ADDR)
#define pISR_PB             IOREG32(pISR_PB_ADDR)
#define pISR_ETHERNET       IOREG32(pISR_ETHERNET_ADDR)
#define pISR_TS             IOREG32(pISR_TS_ADDR)
#define pISR_KEYPAD         IOREG32(pISR_KEYPAD_ADDR)
#define pISR_USB            IOREG32(pISR_USB_ADDR)

#endif /* S3CEV40_H */
