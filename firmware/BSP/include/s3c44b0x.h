/*
 * s3c44b0x.h - Samsung S3C44B0X special-function registers and interrupt
 * bit masks.
 *
 * One set of definitions for C++ and for preprocessed assembly (.S):
 *   NAME       C++: the 32-bit volatile word at the register's address, a
 *              plain lvalue (INTMSK &= ~(BIT_GLOBAL | BIT_TIMER0);).
 *              Assembly: the register's address (ldr r0, =INTMSK).
 *   NAME_ADDR  the address as an integer constant expression in both
 *              languages (usable in static_assert and in .S immediates).
 * &NAME also gives the address in C++, as a pointer to volatile uint32.
 * Every address is written once, as block base + offset.
 *
 * Every register is accessed as a whole 32-bit word, also those whose
 * hardware width is smaller (UART holding registers, LCD look-up tables).
 * The field layout of each register is that of the chip; the drivers name
 * the fields they program.
 */
#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "common_types.h"

/* Accessors: a memory-mapped word or byte in C/C++, its address in asm. */
#ifdef __ASSEMBLER__
#define IOREG32(addr)  (addr)
/* The assembler cannot parse a C cast or dereference, so here an accessor leaves only the number.
   The access width is then chosen by the instruction: SEGS, for example, needs strb, not str. */
#define IOREG8(addr)   (addr)
#define IOPTR8(addr)   (addr)
#else
/* The dereference yields an lvalue, so a register name can be read, assigned or used with |= and
   &=. Because of volatile, each mention in an expression is a real access that the compiler may
   not merge, cache or drop. A compound assignment is a read followed by a write, so a change an
   interrupt handler makes to the same register in between is lost. */
#define IOREG32(addr)  (*(volatile uint32 *)(addr))
/* Byte-wide form for locations such as the SEGS latch, where a word access would span four byte
   addresses. */
#define IOREG8(addr)   (*(volatile uint8 *)(addr))
/* Not dereferenced, so that the caller can add an offset first. The element is one byte, so the
   offset counts bytes: KEYPAD_ADDR + 0x1c is address 0x0600001c. */
#define IOPTR8(addr)   ((volatile uint8 *)(addr))
#endif

/* ---------------------------------------------------------------------
 * Register map (179 registers)
 * ------------------------------------------------------------------- */

/* Memory controller */
#define MEMCON_BASE    0x01c80000
/* The _ADDR form holds no cast, which is what keeps it usable in #if, static_assert and .S files.
   The 13 words from here to MRSRB7 are contiguous (0x00 to 0x30), so a table of values in this
   order can be copied over the block in one loop. */
#define BWSCON_ADDR    (MEMCON_BASE + 0x00)
#define BWSCON         IOREG32(BWSCON_ADDR)
/* BANKCONn is at offset 0x04 + 4 * n; bank 6 gives 0x04 + 0x18 = 0x1c. */
#define BANKCON0_ADDR  (MEMCON_BASE + 0x04)
#define BANKCON0       IOREG32(BANKCON0_ADDR)
#define BANKCON1_ADDR  (MEMCON_BASE + 0x08)
#define BANKCON1       IOREG32(BANKCON1_ADDR)
#define BANKCON2_ADDR  (MEMCON_BASE + 0x0c)
#define BANKCON2       IOREG32(BANKCON2_ADDR)
#define BANKCON3_ADDR  (MEMCON_BASE + 0x10)
#define BANKCON3       IOREG32(BANKCON3_ADDR)
#define BANKCON4_ADDR  (MEMCON_BASE + 0x14)
#define BANKCON4       IOREG32(BANKCON4_ADDR)
#define BANKCON5_ADDR  (MEMCON_BASE + 0x18)
#define BANKCON5       IOREG32(BANKCON5_ADDR)
#define BANKCON6_ADDR  (MEMCON_BASE + 0x1c)
#define BANKCON6       IOREG32(BANKCON6_ADDR)
#define BANKCON7_ADDR  (MEMCON_BASE + 0x20)
#define BANKCON7       IOREG32(BANKCON7_ADDR)
#define REFRESH_ADDR   (MEMCON_BASE + 0x24)
#define REFRESH        IOREG32(REFRESH_ADDR)
#define BANKSIZE_ADDR  (MEMCON_BASE + 0x28)
#define BANKSIZE       IOREG32(BANKSIZE_ADDR)
#define MRSRB6_ADDR    (MEMCON_BASE + 0x2c)
#define MRSRB6         IOREG32(MRSRB6_ADDR)
#define MRSRB7_ADDR    (MEMCON_BASE + 0x30)
#define MRSRB7         IOREG32(MRSRB7_ADDR)

/* Clock and power management */
#define CLKPOW_BASE    0x01d80000
/* The PLL multiplies the crystal frequency (CLKIN in s3cev40.h) into the system clock, so a new
   value here also shifts every baud rate, timer period and sample rate derived from that clock. */
#define PLLCON_ADDR    (CLKPOW_BASE + 0x00)
#define PLLCON         IOREG32(PLLCON_ADDR)
/* Bit numbers are the device numbers of power.h: TIMER is 3, so its mask is 1 << 3 = 0x8. Change
   single bits by read-modify-write, since a plain assignment would also set or stop the clocks of
   the other devices. */
#define CLKCON_ADDR    (CLKPOW_BASE + 0x04)
#define CLKCON         IOREG32(CLKCON_ADDR)
#define CLKSLOW_ADDR   (CLKPOW_BASE + 0x08)
#define CLKSLOW        IOREG32(CLKSLOW_ADDR)
/* Holds the time the PLL is given to settle. It takes effect when the PLL is changed, so write it
   before PLLCON although it comes later in the map. */
#define LOCKTIME_ADDR  (CLKPOW_BASE + 0x0c)
#define LOCKTIME       IOREG32(LOCKTIME_ADDR)

/* Cache and system configuration */
#define SYSCON_BASE    0x01c00000
/* Lowest address of the whole register map, equal to DEVICES_START in s3cev40.h. */
#define SYSCFG_ADDR    (SYSCON_BASE + 0x00)
#define SYSCFG         IOREG32(SYSCFG_ADDR)
/* The two NCACHBE registers describe address ranges kept out of the cache. With the cache on,
   memory that a DMA channel fills belongs in such a range, or the processor may read old cached
   data. */
#define NCACHBE0_ADDR  (SYSCON_BASE + 0x04)
#define NCACHBE0       IOREG32(NCACHBE0_ADDR)
#define NCACHBE1_ADDR  (SYSCON_BASE + 0x08)
#define NCACHBE1       IOREG32(NCACHBE1_ADDR)

/* System bus */
#define SBUS_BASE      0x01c40000
#define SBUSCON_ADDR   (SBUS_BASE + 0x00)
#define SBUSCON        IOREG32(SBUSCON_ADDR)

/* ZDMA, two channels */
#define ZDMA_BASE      0x01e80000
#define ZDCON0_ADDR    (ZDMA_BASE + 0x00)
#define ZDCON0         IOREG32(ZDCON0_ADDR)
/* The three ZDI registers (source, destination, count) are the ones to program. They hold the
   initial values of a transfer. */
#define ZDISRC0_ADDR   (ZDMA_BASE + 0x04)
#define ZDISRC0        IOREG32(ZDISRC0_ADDR)
#define ZDIDES0_ADDR   (ZDMA_BASE + 0x08)
#define ZDIDES0        IOREG32(ZDIDES0_ADDR)
#define ZDICNT0_ADDR   (ZDMA_BASE + 0x0c)
#define ZDICNT0        IOREG32(ZDICNT0_ADDR)
/* The three ZDC registers follow the running transfer and are meant for reading progress. Each
   lies 0x0c above its ZDI counterpart: ZDISRC0 at 0x04, ZDCSRC0 at 0x10. */
#define ZDCSRC0_ADDR   (ZDMA_BASE + 0x10)
#define ZDCSRC0        IOREG32(ZDCSRC0_ADDR)
#define ZDCDES0_ADDR   (ZDMA_BASE + 0x14)
#define ZDCDES0        IOREG32(ZDCDES0_ADDR)
#define ZDCCNT0_ADDR   (ZDMA_BASE + 0x18)
#define ZDCCNT0        IOREG32(ZDCCNT0_ADDR)
/* Channel 1 repeats channel 0 at +0x20, so ZDCSRC1 is 0x10 + 0x20 = 0x30. A channel has seven
   registers, which leaves the word at 0x1c without a name. */
#define ZDCON1_ADDR    (ZDMA_BASE + 0x20)
#define ZDCON1         IOREG32(ZDCON1_ADDR)
#define ZDISRC1_ADDR   (ZDMA_BASE + 0x24)
#define ZDISRC1        IOREG32(ZDISRC1_ADDR)
#define ZDIDES1_ADDR   (ZDMA_BASE + 0x28)
#define ZDIDES1        IOREG32(ZDIDES1_ADDR)
#define ZDICNT1_ADDR   (ZDMA_BASE + 0x2c)
#define ZDICNT1        IOREG32(ZDICNT1_ADDR)
#define ZDCSRC1_ADDR   (ZDMA_BASE + 0x30)
#define ZDCSRC1        IOREG32(ZDCSRC1_ADDR)
#define ZDCDES1_ADDR   (ZDMA_BASE + 0x34)
#define ZDCDES1        IOREG32(ZDCDES1_ADDR)
#define ZDCCNT1_ADDR   (ZDMA_BASE + 0x38)
#define ZDCCNT1        IOREG32(ZDCCNT1_ADDR)

/* BDMA, two channels */
#define BDMA_BASE      0x01f80000
/* Same offsets as the ZDMA block, so each BDMA address is the ZDMA one plus 0x00100000: ZDICNT0 is
   0x01e8000c, BDICNT0 is 0x01f8000c. Only the layout matches; do not assume that the control
   fields do. */
#define BDCON0_ADDR    (BDMA_BASE + 0x00)
#define BDCON0         IOREG32(BDCON0_ADDR)
#define BDISRC0_ADDR   (BDMA_BASE + 0x04)
#define BDISRC0        IOREG32(BDISRC0_ADDR)
#define BDIDES0_ADDR   (BDMA_BASE + 0x08)
#define BDIDES0        IOREG32(BDIDES0_ADDR)
#define BDICNT0_ADDR   (BDMA_BASE + 0x0c)
#define BDICNT0        IOREG32(BDICNT0_ADDR)
#define BDCSRC0_ADDR   (BDMA_BASE + 0x10)
#define BDCSRC0        IOREG32(BDCSRC0_ADDR)
#define BDCDES0_ADDR   (BDMA_BASE + 0x14)
#define BDCDES0        IOREG32(BDCDES0_ADDR)
#define BDCCNT0_ADDR   (BDMA_BASE + 0x18)
#define BDCCNT0        IOREG32(BDCCNT0_ADDR)
/* Channel 1 is again channel 0 plus 0x20. */
#define BDCON1_ADDR    (BDMA_BASE + 0x20)
#define BDCON1         IOREG32(BDCON1_ADDR)
#define BDISRC1_ADDR   (BDMA_BASE + 0x24)
#define BDISRC1        IOREG32(BDISRC1_ADDR)
#define BDIDES1_ADDR   (BDMA_BASE + 0x28)
#define BDIDES1        IOREG32(BDIDES1_ADDR)
#define BDICNT1_ADDR   (BDMA_BASE + 0x2c)
#define BDICNT1        IOREG32(BDICNT1_ADDR)
#define BDCSRC1_ADDR   (BDMA_BASE + 0x30)
#define BDCSRC1        IOREG32(BDCSRC1_ADDR)
#define BDCDES1_ADDR   (BDMA_BASE + 0x34)
#define BDCDES1        IOREG32(BDCDES1_ADDR)
#define BDCCNT1_ADDR   (BDMA_BASE + 0x38)
#define BDCCNT1        IOREG32(BDCCNT1_ADDR)

/* I/O ports */
#define IOPORT_BASE    0x01d20000
/* Ports A and B have a control and a data register but no pull-up register, so they take two words
   each. From port C on there are three words per port, a step of 0x0c: C 0x10, D 0x1c, E 0x28, F
   0x34, G 0x40. */
#define PCONA_ADDR     (IOPORT_BASE + 0x00)
#define PCONA          IOREG32(PCONA_ADDR)
/* Bit n is pin n. PA9, the L3 data line, is mask 0x200. */
#define PDATA_ADDR     (IOPORT_BASE + 0x04)
#define PDATA          IOREG32(PDATA_ADDR)
#define PCONB_ADDR     (IOPORT_BASE + 0x08)
#define PCONB          IOREG32(PCONB_ADDR)
/* Shared by two drivers: the L3 bus uses pins 4 and 5 (mask 0x30), the LEDs pins 9 and 10 (mask
   0x600). Each must change only its own bits. An update from an interrupt handler that falls
   between another driver's read and write is undone. */
#define PDATB_ADDR     (IOPORT_BASE + 0x0c)
#define PDATB          IOREG32(PDATB_ADDR)
#define PCONC_ADDR     (IOPORT_BASE + 0x10)
#define PCONC          IOREG32(PCONC_ADDR)
#define PDATC_ADDR     (IOPORT_BASE + 0x14)
#define PDATC          IOREG32(PDATC_ADDR)
/* In the PUP registers a 1 switches the pull-up of that pin off and a 0 switches it on. */
#define PUPC_ADDR      (IOPORT_BASE + 0x18)
#define PUPC           IOREG32(PUPC_ADDR)
#define PCOND_ADDR     (IOPORT_BASE + 0x1c)
#define PCOND          IOREG32(PCOND_ADDR)
#define PDATD_ADDR     (IOPORT_BASE + 0x20)
#define PDATD          IOREG32(PDATD_ADDR)
#define PUPD_ADDR      (IOPORT_BASE + 0x24)
#define PUPD           IOREG32(PUPD_ADDR)
#define PCONE_ADDR     (IOPORT_BASE + 0x28)
#define PCONE          IOREG32(PCONE_ADDR)
#define PDATE_ADDR     (IOPORT_BASE + 0x2c)
#define PDATE          IOREG32(PDATE_ADDR)
#define PUPE_ADDR      (IOPORT_BASE + 0x30)
#define PUPE           IOREG32(PUPE_ADDR)
#define PCONF_ADDR     (IOPORT_BASE + 0x34)
#define PCONF          IOREG32(PCONF_ADDR)
#define PDATF_ADDR     (IOPORT_BASE + 0x38)
#define PDATF          IOREG32(PDATF_ADDR)
#define PUPF_ADDR      (IOPORT_BASE + 0x3c)
#define PUPF           IOREG32(PUPF_ADDR)
#define PCONG_ADDR     (IOPORT_BASE + 0x40)
#define PCONG          IOREG32(PCONG_ADDR)
#define PDATG_ADDR     (IOPORT_BASE + 0x44)
#define PDATG          IOREG32(PDATG_ADDR)
#define PUPG_ADDR      (IOPORT_BASE + 0x48)
#define PUPG           IOREG32(PUPG_ADDR)
#define SPUCR_ADDR     (IOPORT_BASE + 0x4c)
#define SPUCR          IOREG32(SPUCR_ADDR)
#define EXTINT_ADDR    (IOPORT_BASE + 0x50)
#define EXTINT         IOREG32(EXTINT_ADDR)
/* A pending bit is cleared by writing 1 to it. Use a plain assignment of the one mask: with |= the
   other pending bits are read as 1 and written back, which clears them too. Clear here before
   clearing BIT_EINT4567 in I_ISPC, because the shared source stays requested while a bit remains
   set here. */
#define EXTINTPND_ADDR (IOPORT_BASE + 0x54)
#define EXTINTPND      IOREG32(EXTINTPND_ADDR)

/* PWM timers */
#define PWM_BASE       0x01d50000
/* TCFG0, TCFG1 and TCON are shared by all the timers, so a driver for one timer must preserve the
   fields of the others. */
#define TCFG0_ADDR     (PWM_BASE + 0x00)
#define TCFG0          IOREG32(TCFG0_ADDR)
#define TCFG1_ADDR     (PWM_BASE + 0x04)
#define TCFG1          IOREG32(TCFG1_ADDR)
#define TCON_ADDR      (PWM_BASE + 0x08)
#define TCON           IOREG32(TCON_ADDR)
/* Timer n starts at 0x0c + 0x0c * n: timer 3 gives 0x0c + 0x24 = 0x30. TCNTBn is the buffer from
   which the down-counter is loaded, TCMPBn the compare buffer, and TCNTOn the register to read for
   the current count. */
#define TCNTB0_ADDR    (PWM_BASE + 0x0c)
#define TCNTB0         IOREG32(TCNTB0_ADDR)
#define TCMPB0_ADDR    (PWM_BASE + 0x10)
#define TCMPB0         IOREG32(TCMPB0_ADDR)
#define TCNTO0_ADDR    (PWM_BASE + 0x14)
#define TCNTO0         IOREG32(TCNTO0_ADDR)
#define TCNTB1_ADDR    (PWM_BASE + 0x18)
#define TCNTB1         IOREG32(TCNTB1_ADDR)
#define TCMPB1_ADDR    (PWM_BASE + 0x1c)
#define TCMPB1         IOREG32(TCMPB1_ADDR)
#define TCNTO1_ADDR    (PWM_BASE + 0x20)
#define TCNTO1         IOREG32(TCNTO1_ADDR)
#define TCNTB2_ADDR    (PWM_BASE + 0x24)
#define TCNTB2         IOREG32(TCNTB2_ADDR)
#define TCMPB2_ADDR    (PWM_BASE + 0x28)
#define TCMPB2         IOREG32(TCMPB2_ADDR)
#define TCNTO2_ADDR    (PWM_BASE + 0x2c)
#define TCNTO2         IOREG32(TCNTO2_ADDR)
#define TCNTB3_ADDR    (PWM_BASE + 0x30)
#define TCNTB3         IOREG32(TCNTB3_ADDR)
#define TCMPB3_ADDR    (PWM_BASE + 0x34)
#define TCMPB3         IOREG32(TCMPB3_ADDR)
#define TCNTO3_ADDR    (PWM_BASE + 0x38)
#define TCNTO3         IOREG32(TCNTO3_ADDR)
#define TCNTB4_ADDR    (PWM_BASE + 0x3c)
#define TCNTB4         IOREG32(TCNTB4_ADDR)
#define TCMPB4_ADDR    (PWM_BASE + 0x40)
#define TCMPB4         IOREG32(TCMPB4_ADDR)
#define TCNTO4_ADDR    (PWM_BASE + 0x44)
#define TCNTO4         IOREG32(TCNTO4_ADDR)
/* Timer 5 has no compare register, so TCNTO5 follows directly at 0x4c and breaks the pattern of
   timers 0 to 4, which would put it at 0x50. */
#define TCNTB5_ADDR    (PWM_BASE + 0x48)
#define TCNTB5         IOREG32(TCNTB5_ADDR)
#define TCNTO5_ADDR    (PWM_BASE + 0x4c)
#define TCNTO5         IOREG32(TCNTO5_ADDR)

/* UART0 */
#define UART0_BASE     0x01d00000
#define ULCON0_ADDR    (UART0_BASE + 0x00)
#define ULCON0         IOREG32(ULCON0_ADDR)
#define UCON0_ADDR     (UART0_BASE + 0x04)
#define UCON0          IOREG32(UCON0_ADDR)
#define UFCON0_ADDR    (UART0_BASE + 0x08)
#define UFCON0         IOREG32(UFCON0_ADDR)
#define UMCON0_ADDR    (UART0_BASE + 0x0c)
#define UMCON0         IOREG32(UMCON0_ADDR)
/* Transmitter and receiver state. Polled code checks it before writing UTXH0 or reading URXH0. */
#define UTRSTAT0_ADDR  (UART0_BASE + 0x10)
#define UTRSTAT0       IOREG32(UTRSTAT0_ADDR)
#define UERSTAT0_ADDR  (UART0_BASE + 0x14)
#define UERSTAT0       IOREG32(UERSTAT0_ADDR)
#define UFSTAT0_ADDR   (UART0_BASE + 0x18)
#define UFSTAT0        IOREG32(UFSTAT0_ADDR)
#define UMSTAT0_ADDR   (UART0_BASE + 0x1c)
#define UMSTAT0        IOREG32(UMSTAT0_ADDR)
#define UTXH0_ADDR     (UART0_BASE + 0x20)
#define UTXH0          IOREG32(UTXH0_ADDR)
/* Reading takes the received character, so read once into a variable; a second mention of URXH0 is
   a second access. The character is in the low 8 bits of the word, so narrow the value to uint8. */
#define URXH0_ADDR     (UART0_BASE + 0x24)
#define URXH0          IOREG32(URXH0_ADDR)
#define UBRDIV0_ADDR   (UART0_BASE + 0x28)
#define UBRDIV0        IOREG32(UBRDIV0_ADDR)

/* UART1 */
#define UART1_BASE     0x01d04000
/* UART1 repeats the layout of UART0 at +0x4000: UBRDIV0 is 0x01d00028, UBRDIV1 is 0x01d04028. */
#define ULCON1_ADDR    (UART1_BASE + 0x00)
#define ULCON1         IOREG32(ULCON1_ADDR)
#define UCON1_ADDR     (UART1_BASE + 0x04)
#define UCON1          IOREG32(UCON1_ADDR)
#define UFCON1_ADDR    (UART1_BASE + 0x08)
#define UFCON1         IOREG32(UFCON1_ADDR)
#define UMCON1_ADDR    (UART1_BASE + 0x0c)
#define UMCON1         IOREG32(UMCON1_ADDR)
#define UTRSTAT1_ADDR  (UART1_BASE + 0x10)
#define UTRSTAT1       IOREG32(UTRSTAT1_ADDR)
#define UERSTAT1_ADDR  (UART1_BASE + 0x14)
#define UERSTAT1       IOREG32(UERSTAT1_ADDR)
#define UFSTAT1_ADDR   (UART1_BASE + 0x18)
#define UFSTAT1        IOREG32(UFSTAT1_ADDR)
#define UMSTAT1_ADDR   (UART1_BASE + 0x1c)
#define UMSTAT1        IOREG32(UMSTAT1_ADDR)
#define UTXH1_ADDR     (UART1_BASE + 0x20)
#define UTXH1          IOREG32(UTXH1_ADDR)
#define URXH1_ADDR     (UART1_BASE + 0x24)
#define URXH1          IOREG32(URXH1_ADDR)
#define UBRDIV1_ADDR   (UART1_BASE + 0x28)
#define UBRDIV1        IOREG32(UBRDIV1_ADDR)

/* Interrupt controller */
#define INTC_BASE      0x01e00000
#define INTCON_ADDR    (INTC_BASE + 0x00)
#define INTCON         IOREG32(INTCON_ADDR)
/* Shows which sources are requesting. It is read to find a request, while clearing goes through
   I_ISPC or F_ISPC. */
#define INTPND_ADDR    (INTC_BASE + 0x04)
#define INTPND         IOREG32(INTPND_ADDR)
/* A 0 bit routes the source to IRQ, a 1 bit to FIQ. This also decides which of the two clear
   registers its handler must use. */
#define INTMOD_ADDR    (INTC_BASE + 0x08)
#define INTMOD         IOREG32(INTMOD_ADDR)
/* A 1 bit blocks. A source gets through only while both its own bit and BIT_GLOBAL are 0, so
   enabling one means clearing both. */
#define INTMSK_ADDR    (INTC_BASE + 0x0c)
#define INTMSK         IOREG32(INTMSK_ADDR)
#define I_PSLV_ADDR    (INTC_BASE + 0x10)
#define I_PSLV         IOREG32(I_PSLV_ADDR)
#define I_PMST_ADDR    (INTC_BASE + 0x14)
#define I_PMST         IOREG32(I_PMST_ADDR)
#define I_CSLV_ADDR    (INTC_BASE + 0x18)
#define I_CSLV         IOREG32(I_CSLV_ADDR)
#define I_CMST_ADDR    (INTC_BASE + 0x1c)
#define I_CMST         IOREG32(I_CMST_ADDR)
#define I_ISPR_ADDR    (INTC_BASE + 0x20)
#define I_ISPR         IOREG32(I_ISPR_ADDR)
/* Writing a 1 clears the pending bit of that IRQ source. Assign the single mask (I_ISPC =
   BIT_TIMER0;) instead of using |=, as this register is for writing only. A handler that skips
   this is entered again as soon as it returns. */
#define I_ISPC_ADDR    (INTC_BASE + 0x24)
#define I_ISPC         IOREG32(I_ISPC_ADDR)
/* The counterpart of I_ISPC for sources routed to FIQ. It does not follow on directly: offsets
   0x28 to 0x38 have no names here. */
#define F_ISPC_ADDR    (INTC_BASE + 0x3c)
#define F_ISPC         IOREG32(F_ISPC_ADDR)

/* LCD controller */
#define LCDC_BASE      0x01f00000
#define LCDCON1_ADDR   (LCDC_BASE + 0x00)
#define LCDCON1        IOREG32(LCDCON1_ADDR)
#define LCDCON2_ADDR   (LCDC_BASE + 0x04)
#define LCDCON2        IOREG32(LCDCON2_ADDR)
/* The three LCDSADDR registers tell the controller where the frame buffer is and how it is laid
   out. They hold packed address fields, so a plain buffer pointer cannot simply be stored in them. */
#define LCDSADDR1_ADDR (LCDC_BASE + 0x08)
#define LCDSADDR1      IOREG32(LCDSADDR1_ADDR)
#define LCDSADDR2_ADDR (LCDC_BASE + 0x0c)
#define LCDSADDR2      IOREG32(LCDSADDR2_ADDR)
#define LCDSADDR3_ADDR (LCDC_BASE + 0x10)
#define LCDSADDR3      IOREG32(LCDSADDR3_ADDR)
#define REDLUT_ADDR    (LCDC_BASE + 0x14)
#define REDLUT         IOREG32(REDLUT_ADDR)
#define GREENLUT_ADDR  (LCDC_BASE + 0x18)
#define GREENLUT       IOREG32(GREENLUT_ADDR)
#define BLUELUT_ADDR   (LCDC_BASE + 0x1c)
#define BLUELUT        IOREG32(BLUELUT_ADDR)
/* The dithering pattern registers are not in the numeric order of their names (DP4_7 comes before
   DP3_5), so look up each offset instead of computing it. */
#define DP1_2_ADDR     (LCDC_BASE + 0x20)
#define DP1_2          IOREG32(DP1_2_ADDR)
#define DP4_7_ADDR     (LCDC_BASE + 0x24)
#define DP4_7          IOREG32(DP4_7_ADDR)
#define DP3_5_ADDR     (LCDC_BASE + 0x28)
#define DP3_5          IOREG32(DP3_5_ADDR)
#define DP2_3_ADDR     (LCDC_BASE + 0x2c)
#define DP2_3          IOREG32(DP2_3_ADDR)
#define DP5_7_ADDR     (LCDC_BASE + 0x30)
#define DP5_7          IOREG32(DP5_7_ADDR)
#define DP3_4_ADDR     (LCDC_BASE + 0x34)
#define DP3_4          IOREG32(DP3_4_ADDR)
#define DP4_5_ADDR     (LCDC_BASE + 0x38)
#define DP4_5          IOREG32(DP4_5_ADDR)
#define DP6_7_ADDR     (LCDC_BASE + 0x3c)
#define DP6_7          IOREG32(DP6_7_ADDR)
/* Lies after the pattern registers, well away from LCDCON1 and LCDCON2 at 0x00 and 0x04. */
#define LCDCON3_ADDR   (LCDC_BASE + 0x40)
#define LCDCON3        IOREG32(LCDCON3_ADDR)
#define DITHMODE_ADDR  (LCDC_BASE + 0x44)
#define DITHMODE       IOREG32(DITHMODE_ADDR)

/* A/D converter */
#define ADC_BASE       0x01d40000
#define ADCCON_ADDR    (ADC_BASE + 0x00)
#define ADCCON         IOREG32(ADCCON_ADDR)
#define ADCPSR_ADDR    (ADC_BASE + 0x04)
#define ADCPSR         IOREG32(ADCPSR_ADDR)
#define ADCDAT_ADDR    (ADC_BASE + 0x08)
#define ADCDAT         IOREG32(ADCDAT_ADDR)

/* Real-time clock */
#define RTC_BASE       0x01d70000
/* The first named register is at 0x40, so RTC_BASE itself is not the address of any register.
   Writes to the time registers must first be enabled here. */
#define RTCCON_ADDR    (RTC_BASE + 0x40)
#define RTCCON         IOREG32(RTCCON_ADDR)
#define RTCALM_ADDR    (RTC_BASE + 0x50)
#define RTCALM         IOREG32(RTCALM_ADDR)
#define ALMSEC_ADDR    (RTC_BASE + 0x54)
#define ALMSEC         IOREG32(ALMSEC_ADDR)
#define ALMMIN_ADDR    (RTC_BASE + 0x58)
#define ALMMIN         IOREG32(ALMMIN_ADDR)
#define ALMHOUR_ADDR   (RTC_BASE + 0x5c)
#define ALMHOUR        IOREG32(ALMHOUR_ADDR)
#define ALMDAY_ADDR    (RTC_BASE + 0x60)
#define ALMDAY         IOREG32(ALMDAY_ADDR)
#define ALMMON_ADDR    (RTC_BASE + 0x64)
#define ALMMON         IOREG32(ALMMON_ADDR)
#define ALMYEAR_ADDR   (RTC_BASE + 0x68)
#define ALMYEAR        IOREG32(ALMYEAR_ADDR)
#define RTCRST_ADDR    (RTC_BASE + 0x6c)
#define RTCRST         IOREG32(RTCRST_ADDR)
/* The BCD registers hold two decimal digits, one per nibble: 59 seconds reads as 0x59, which is 5
   * 10 + 9. The clock runs on while several registers are read, so a set of reads that crosses a
   minute can mix old and new values; read again if the seconds come out as 0. */
#define BCDSEC_ADDR    (RTC_BASE + 0x70)
#define BCDSEC         IOREG32(BCDSEC_ADDR)
#define BCDMIN_ADDR    (RTC_BASE + 0x74)
#define BCDMIN         IOREG32(BCDMIN_ADDR)
#define BCDHOUR_ADDR   (RTC_BASE + 0x78)
#define BCDHOUR        IOREG32(BCDHOUR_ADDR)
/* Day of the month, despite the similar name of the next register. */
#define BCDDAY_ADDR    (RTC_BASE + 0x7c)
#define BCDDAY         IOREG32(BCDDAY_ADDR)
/* Day of the week, not the calendar date. */
#define BCDDATE_ADDR   (RTC_BASE + 0x80)
#define BCDDATE        IOREG32(BCDDATE_ADDR)
#define BCDMON_ADDR    (RTC_BASE + 0x84)
#define BCDMON         IOREG32(BCDMON_ADDR)
#define BCDYEAR_ADDR   (RTC_BASE + 0x88)
#define BCDYEAR        IOREG32(BCDYEAR_ADDR)
/* Sets up the periodic tick, which has its own interrupt source (INTNUM_TICK), separate from the
   alarm's INTNUM_RTC. */
#define TICNT_ADDR     (RTC_BASE + 0x8c)
#define TICNT          IOREG32(TICNT_ADDR)

/* Watchdog timer */
#define WDT_BASE       0x01d30000
#define WTCON_ADDR     (WDT_BASE + 0x00)
#define WTCON          IOREG32(WTCON_ADDR)
#define WTDAT_ADDR     (WDT_BASE + 0x04)
#define WTDAT          IOREG32(WTDAT_ADDR)
/* The running count. WTDAT is not copied into it when the watchdog is first enabled, so load WTCNT
   before setting the enable bit in WTCON. */
#define WTCNT_ADDR     (WDT_BASE + 0x08)
#define WTCNT          IOREG32(WTCNT_ADDR)

/* IIC bus interface */
#define IIC_BASE       0x01d60000
#define IICCON_ADDR    (IIC_BASE + 0x00)
#define IICCON         IOREG32(IICCON_ADDR)
#define IICSTAT_ADDR   (IIC_BASE + 0x04)
#define IICSTAT        IOREG32(IICSTAT_ADDR)
#define IICADD_ADDR    (IIC_BASE + 0x08)
#define IICADD         IOREG32(IICADD_ADDR)
#define IICDS_ADDR     (IIC_BASE + 0x0c)
#define IICDS          IOREG32(IICDS_ADDR)

/* IIS bus interface */
#define IIS_BASE       0x01d18000
#define IISCON_ADDR    (IIS_BASE + 0x00)
#define IISCON         IOREG32(IISCON_ADDR)
#define IISMOD_ADDR    (IIS_BASE + 0x04)
#define IISMOD         IOREG32(IISMOD_ADDR)
#define IISPSR_ADDR    (IIS_BASE + 0x08)
#define IISPSR         IOREG32(IISPSR_ADDR)
#define IISFCON_ADDR   (IIS_BASE + 0x0c)
#define IISFCON        IOREG32(IISFCON_ADDR)
/* FIFO port for 16-bit samples. A stereo frame takes two accesses, left then right, and each read
   or write moves the FIFO on, so an extra or missing access swaps the channels from there on. */
#define IISFIF_ADDR    (IIS_BASE + 0x10)
#define IISFIF         IOREG32(IISFIF_ADDR)

/* Synchronous serial interface */
#define SIO_BASE       0x01d14000
#define SIOCON_ADDR    (SIO_BASE + 0x00)
#define SIOCON         IOREG32(SIOCON_ADDR)
#define SIODAT_ADDR    (SIO_BASE + 0x04)
#define SIODAT         IOREG32(SIODAT_ADDR)
#define SBRDR_ADDR     (SIO_BASE + 0x08)
#define SBRDR          IOREG32(SBRDR_ADDR)
#define IVTCNT_ADDR    (SIO_BASE + 0x0c)
#define IVTCNT         IOREG32(IVTCNT_ADDR)
#define DCNTZ_ADDR     (SIO_BASE + 0x10)
#define DCNTZ          IOREG32(DCNTZ_ADDR)

/* ---------------------------------------------------------------------
 * Interrupt sources. INTNUM_x is the bit number of source x; BIT_x its mask,
 * the same in INTPND, INTMOD, INTMSK, I_ISPR, I_ISPC and F_ISPC. The handler
 * slot of each source is derived from the same number (s3cev40.h).
 * ------------------------------------------------------------------- */
#define INTNUM_ADC       0
/* These numbers also fix the handler slot, 0x0c7fff20 + 4 * number in s3cev40.h, so changing one
   moves both the mask and the slot. */
#define INTNUM_RTC       1
#define INTNUM_UTXD1     2
#define INTNUM_UTXD0     3
#define INTNUM_SIO       4
#define INTNUM_IIC       5
#define INTNUM_URXD1     6
#define INTNUM_URXD0     7
/* Timers are numbered downwards: timer n is bit 13 - n, so timer 5 is 8 and timer 0 is 13. EINT0
   to EINT3 also run downwards, from 25 to 22. */
#define INTNUM_TIMER5    8
#define INTNUM_TIMER4    9
#define INTNUM_TIMER3    10
#define INTNUM_TIMER2    11
#define INTNUM_TIMER1    12
#define INTNUM_TIMER0    13
/* One source for both UARTs; its handler has to look at UERSTAT0 and UERSTAT1 to see which one
   raised it. */
#define INTNUM_UERR01    14
#define INTNUM_WDT       15
#define INTNUM_BDMA1     16
#define INTNUM_BDMA0     17
#define INTNUM_ZDMA1     18
#define INTNUM_ZDMA0     19
#define INTNUM_TICK      20
/* External interrupts 4 to 7 share this one bit and one handler slot; EXTINTPND tells them apart. */
#define INTNUM_EINT4567  21
#define INTNUM_EINT3     22
#define INTNUM_EINT2     23
#define INTNUM_EINT1     24
#define INTNUM_EINT0     25
/* Has no handler slot, unlike the 26 numbers above. */
#define INTNUM_GLOBAL    26    /* INTMSK only: masks every source at once */

/* The highest shift is 26, so each mask fits a positive int. Inverting gives a negative int that
   converts to the expected word: ~(BIT_GLOBAL | BIT_TIMER0) is ~0x04002000, or 0xfbffdfff as
   uint32. */
#define BIT_ADC          (1 << INTNUM_ADC)
#define BIT_RTC          (1 << INTNUM_RTC)
#define BIT_UTXD1        (1 << INTNUM_UTXD1)
#define BIT_UTXD0        (1 << INTNUM_UTXD0)
#define BIT_SIO          (1 << INTNUM_SIO)
#define BIT_IIC          (1 << INTNUM_IIC)
#define BIT_URXD1        (1 << INTNUM_URXD1)
#define BIT_URXD0        (1 << INTNUM_URXD0)
#define BIT_TIMER5       (1 << INTNUM_TIMER5)
#define BIT_TIMER4       (1 << INTNUM_TIMER4)
#define BIT_TIMER3       (1 << INTNUM_TIMER3)
#define BIT_TIMER2       (1 << INTNUM_TIMER2)
#define BIT_TIMER1       (1 << INTNUM_TIMER1)
#define BIT_TIMER0       (1 << INTNUM_TIMER0)
#define BIT_UERR01       (1 << INTNUM_UERR01)
#define BIT_WDT          (1 << INTNUM_WDT)
#define BIT_BDMA1        (1 << INTNUM_BDMA1)
#define BIT_BDMA0        (1 << INTNUM_BDMA0)
#define BIT_ZDMA1        (1 << INTNUM_ZDMA1)
#define BIT_ZDMA0        (1 << INTNUM_ZDMA0)
#define BIT_TICK         (1 << INTNUM_TICK)
#define BIT_EINT4567     (1 << INTNUM_EINT4567)
#define BIT_EINT3        (1 << INTNUM_EINT3)
#define BIT_EINT2        (1 << INTNUM_EINT2)
#define BIT_EINT1        (1 << INTNUM_EINT1)
#define BIT_EINT0        (1 << INTNUM_EINT0)
/* 0x04000000. Together with the 26 source bits below it, the full INTMSK range is 0x07ffffff. */
#define BIT_GLOBAL       (1 << INTNUM_GLOBAL)

/* EXTINTPND: which of external interrupts 4 to 7 (sharing BIT_EINT4567)
 * is pending. */
#define BIT_EINT4        (1 << 0)
/* The bit is the interrupt number minus 4. These masks are for EXTINTPND only: in INTMSK or I_ISPC
   the same values select other sources, as BIT_EINT4 equals BIT_ADC (0x1) and BIT_EINT7 equals
   BIT_UTXD0 (0x8). */
#define BIT_EINT5        (1 << 1)
#define BIT_EINT6        (1 << 2)
#define BIT_EINT7        (1 << 3)

#endif /* S3C44B0X_H */
