/*
 * uda1341ts.cpp - codec control bytes. Nothing is read back from the codec:
 * the volume and the converters' power are answered from this module's
 * own record.
 */
#include "uda1341ts.h"

#include "l3.h"

#define ADDRESS  0x05              /* L3 device address 000101 */
#define DATA0    0x0
#define DATA1    0x1
#define STATUS   0x2
#define EA       (0x18 << 3)       /* extended address prefix, 0xC0 */
#define ED       (0x7 << 5)        /* extended data prefix, 0xE0 */

#define ADDR_STATUS  ((ADDRESS << 2) | STATUS)   /* 0x16 */
#define ADDR_DATA0   ((ADDRESS << 2) | DATA0)    /* 0x14 */

/* status 1 with 0 dB output gain, +6 dB input gain, non-inverting, single
 * speed; the power bits are ORed in. */
#define STATUS1      0xA0

static uint8 volume;
static uint8 state;

extern "C" void uda1341ts_init(void)
{
    L3_init();
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(0x60, L3_DATA_MODE);          /* reset, 256 fs, I2S, no DC filter */
    L3_putByte(0x20, L3_DATA_MODE);          /* the same, reset released */
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(EA | 2, L3_DATA_MODE);        /* extended register 2 ... */
    L3_putByte(ED | 1, L3_DATA_MODE);        /* ... mixer: input channel 1 only */
    uda1341ts_setvol(VOL_MAX);
    uda1341ts_on(UDA_DAC);
    uda1341ts_on(UDA_ADC);
}

extern "C" void uda1341ts_mute(uint8 on)
{
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(on ? 0x84 : 0x80, L3_DATA_MODE);   /* MT bit; flat, no de-emphasis */
}

extern "C" void uda1341ts_on(uint8 converter)
{
    state |= converter;
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(state | STATUS1, L3_DATA_MODE);
}

extern "C" void uda1341ts_off(uint8 converter)
{
    state &= ~converter;
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(state | STATUS1, L3_DATA_MODE);
}

extern "C" uint8 uda1341ts_status(uint8 converter)
{
    return (state & converter) >> (converter == UDA_ADC ? 1 : 0);
}

extern "C" void uda1341ts_setvol(uint8 vol)
{
    volume = vol & 0x3F;
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(63 - volume, L3_DATA_MODE);   /* volume register holds attenuation */
}

extern "C" uint8 uda1341ts_getvol(void)
{
    return volume;
}
