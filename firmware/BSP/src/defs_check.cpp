/*
 * defs_check.cpp - compile-time checks of the board and chip definitions.
 *
 * Pins the values that are easy to get wrong (the slot gap at 0x14, the
 * registers that sit out of sequence, board aliases, sizes, the fixed-point
 * rounding rules). Generates no code.
 */
#include "common_types.h"
#include "fix_types.h"
#include "s3cev40.h"
#include "s3c44b0x.h"
#include "system.h"
#include "common_conf.h"
#include "timers.h"

/* Types */
static_assert(sizeof(int8) == 1 && sizeof(int16) == 2 && sizeof(int32) == 4);
static_assert(sizeof(uint8) == 1 && sizeof(uint16) == 2 && sizeof(uint32) == 4);
static_assert(sizeof(uint64) == 8 && sizeof(fix64) == 8 && sizeof(ufix64) == 8);
static_assert(sizeof(boolean) == 1 && (boolean)-1 > 0);
static_assert((char)-1 > 0, "plain char must be unsigned (-funsigned-char)");
static_assert(__is_same(fix16, int16));
static_assert(sizeof(void *) == 4, "slots hold 32-bit handler addresses");

/* Names are plain lvalues of the right width */
static_assert(__is_same(decltype(INTMSK), volatile uint32 &));
static_assert(__is_same(decltype(pISR_TIMER0), volatile uint32 &));
static_assert(__is_same(decltype(SEGS), volatile uint8 &));
static_assert(__is_same(decltype(KEYPAD_ADDR), volatile uint8 *));

/* Handler slots: exception vectors, the reserved gap, 0x20 + 4 * bit */
static_assert(pISR_RESET_ADDR == 0x0c7fff00);
static_assert(pISR_DABORT_ADDR == 0x0c7fff10);
static_assert(pISR_IRQ_ADDR == 0x0c7fff18, "no slot at 0x0c7fff14");
static_assert(pISR_FIQ_ADDR == 0x0c7fff1c);
static_assert(pISR_ADC_ADDR == 0x0c7fff20);
static_assert(pISR_TIMER0_ADDR == 0x0c7fff54);
static_assert(pISR_BDMA0_ADDR == 0x0c7fff64);
static_assert(pISR_PB_ADDR == 0x0c7fff74);
static_assert(pISR_TS_ADDR == 0x0c7fff7c);
static_assert(pISR_KEYPAD_ADDR == 0x0c7fff80);
static_assert(pISR_USB_ADDR == 0x0c7fff84, "last slot; the table ends at 0x0c7fff88");

/* Interrupt masks and board aliases */
static_assert(BIT_ADC == 0x00000001 && BIT_TIMER0 == 0x00002000);
static_assert(BIT_BDMA0 == 0x00020000 && BIT_TICK == 0x00100000);
static_assert(BIT_PB == BIT_EINT4567 && BIT_PB == 0x00200000);
static_assert(BIT_ETHERNET == BIT_EINT3 && BIT_ETHERNET == 0x00400000);
static_assert(BIT_TS == BIT_EINT2 && BIT_TS == 0x00800000);
static_assert(BIT_KEYPAD == BIT_EINT1 && BIT_KEYPAD == 0x01000000);
static_assert(BIT_USB == BIT_EINT0 && BIT_USB == 0x02000000);
static_assert(BIT_GLOBAL == 0x04000000);
static_assert(BIT_IDE_DMACK == 1 && BIT_IDE_INTRQ == 2 && BIT_LEFTPB == 4 && BIT_RIGHTPB == 8);

/* Registers out of sequence or at the ends of their blocks */
static_assert(LCDCON3_ADDR == 0x01f00040 && DITHMODE_ADDR == 0x01f00044);
static_assert(SPUCR_ADDR == 0x01d2004c && EXTINTPND_ADDR == 0x01d20054);
static_assert(RTCCON_ADDR == 0x01d70040 && RTCALM_ADDR == 0x01d70050 && TICNT_ADDR == 0x01d7008c);
static_assert(F_ISPC_ADDR == 0x01e0003c && I_ISPC_ADDR == 0x01e00024 && INTMSK_ADDR == 0x01e0000c);
static_assert(TCNTO4_ADDR == 0x01d50044 && TCNTB5_ADDR == 0x01d50048 && TCNTO5_ADDR == 0x01d5004c);
static_assert(ZDCON1_ADDR == 0x01e80020 && BDCCNT1_ADDR == 0x01f80038);
static_assert(UTXH0_ADDR == 0x01d00020 && UBRDIV1_ADDR == 0x01d04028);
static_assert(MRSRB7_ADDR == 0x01c80030 && LOCKTIME_ADDR == 0x01d8000c && NCACHBE1_ADDR == 0x01c00008);
static_assert(IISFIF_ADDR == 0x01d18010 && DCNTZ_ADDR == 0x01d14010 && IICDS_ADDR == 0x01d6000c);
static_assert(ADCDAT_ADDR == 0x01d40008 && WTCNT_ADDR == 0x01d30008 && SBUSCON_ADDR == 0x01c40000);

/* Board map */
static_assert(ROM_SIZE == 0x200000 && RAM_SIZE == 0x800000 && SP_SIZE == 512);
static_assert(SEGS_ADDR == 0x02140000 && KEYPAD_BASE == 0x06000000);
static_assert(USRSTACK == 0x0c7ff000 && FIQSTACK == 0x0c7ff500);
static_assert(FIQSTACK < ISR_STARTADDRESS, "stacks lie below the handler table");

/* Processor modes and configuration */
static_assert(SVCMODE == 0x13 && SYSMODE == 0x1f && UNDMODE == 0x1b && ABTMODE == 0x17);
static_assert(UART0_IO_METHOD == POOLING && TS_IO_METHOD == POOLING);
static_assert(TIMER_ONE_SHOT == 0 && TIMER_INTERVAL == 1);

/* Fixed point: limits, truncation and rounding rules */
static_assert(MIN_FIX8 == -128 && MIN_FIX16 == -32768 && MAX_UFIX16 == 65535);
static_assert(MIN_FIX32 == (-2147483647 - 1) && MIN_FIX64 < 0 && MAX_UFIX64 + 1 == 0);
static_assert(FMUL(0x4000, 0x4000, 15) == 0x2000, "one half times one half");
static_assert(FCONV(0x1230, 8, 4) == 0x123 && FCONV(0x123, 4, 8) == 0x1230);
static_assert(FCONV(-1, 8, 4) == -1, "right shift rounds toward minus infinity");
static_assert(FDIV(-3, 2, 0) == -1 && FDIVI(-7, 2) == -3, "division truncates toward zero");
static_assert(FMUL((fix16)-32768, (fix16)-32768, 15) == 32768, "fix16 widened before multiplying");
static_assert(FADDG(0x100, 0x10, 8, 4, 4) == 0x20 && FMULG(0x100, 0x10, 8, 4, 4) == 0x10);
static_assert(FDIVG(0x100, 0x20, 8, 4, 4) == 0x8);
static_assert(TOFIX(fix16, 0.5, 15) == 0x4000 && TOFIX(fix32, -1.75, 4) == -28);
static_assert(TOFLT(0x6000, 15) == 0.75);
