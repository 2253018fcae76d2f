/*
 * keypad.cpp - 16-key matrix keypad, read by polling.
 *
 * A byte read in bank 3 selects scan line n when address bit A(n+1) is 0;
 * bits 3..0 are that line's keys, 0 = pressed. The any-key line PG1 (EINT1)
 * reads 0 while a key is down.
 */
#include "keypad.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define PCONB_NGCS3     0x100     /* PB8: chip select of bank 3 */
#define PCONG_EINT1     0xc       /* PG1 field = 11: EINT1 */
#define PUPG_PG1        0x2       /* 0 enables the pull-up */
#define EXTINT_EINT1    0xf0
#define EXTINT_EINT1_FALLING 0x20
#define PDATG_ANYKEY    0x2       /* 0 while a key is down */

#define LINES 4

/* Offsets that select lines 0..3, one set per reading operation. */
static const uint8 scan_offsets[LINES] = { 0x1c, 0x1a, 0x16, 0x0e };
static const uint8 status_offsets[LINES] = { 0xfd, 0xfb, 0xf7, 0xef };

static inline boolean keypad_pressed(void) { return (PDATG & PDATG_ANYKEY) == 0; }

static void keypad_poll_down(void)
{
    while (!keypad_pressed())
        ;
}

static void keypad_poll_up(void)
{
    while (keypad_pressed())
        ;
}

/* Time limits whose count of 0.1 ms units would not fit 16 bits are
 * clamped; 0 is handled by the caller (a zero count never starts). */
static uint16 keypad_limit_ms(uint16 ms)
{
    return ms > KEYPAD_TIMEOUT_MAX_MS ? KEYPAD_TIMEOUT_MAX_MS : ms;
}

void keypad_init(void)
{
    power_on(GPIO);
    PCONB |= PCONB_NGCS3;
    PCONG |= PCONG_EINT1;
    PUPG &= ~PUPG_PG1;
    EXTINT = (EXTINT & ~EXTINT_EINT1) | EXTINT_EINT1_FALLING;
    timers_init();
}

void keypad_open(void (*isr)(void))
{
    pISR_KEYPAD = (uint32)isr;
    I_ISPC = BIT_KEYPAD;
    INTMSK &= ~(BIT_GLOBAL | BIT_KEYPAD);
}

void keypad_close(void)
{
    INTMSK |= BIT_KEYPAD;
    pISR_KEYPAD = (uint32)isr_KEYPAD_dummy;
}

uint8 keypad_scan(void)
{
    for (uint8 line = 0; line < LINES; line++) {
        uint8 keys = *(KEYPAD_ADDR + scan_offsets[line]);   /* one read per line */
        if ((keys & 0xf) == 0xf)
            continue;
        for (uint8 k = 0; k < 4; k++)
            if (!(keys & (0x8 >> k)))
                return 4 * line + k;
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_status(uint8 scancode)
{
    if (scancode > KEYPAD_KEYF)
        return KEY_UP;
    uint8 keys = *(KEYPAD_ADDR + status_offsets[scancode / 4]);
    return (keys & (0x8 >> (scancode % 4))) ? KEY_UP : KEY_DOWN;
}

/* Press seen: debounce, then scan once. */
static uint8 keypad_debounced_scan(void)
{
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    return keypad_scan();
}

void keypad_wait_keydown(uint8 scancode)
{
    if (scancode > KEYPAD_KEYF)
        return;                         /* no such key: nothing to wait for */
    for (;;) {
        keypad_poll_down();
        if (keypad_debounced_scan() == scancode)
            return;
        keypad_poll_up();
        sw_delay_ms(KEYPAD_KEYUP_DELAY);
    }
}

void keypad_wait_keyup(uint8 scancode)
{
    if (scancode > KEYPAD_KEYF)
        return;                         /* no such key: nothing to wait for */
    for (;;) {
        keypad_poll_down();
        uint8 code = keypad_debounced_scan();
        keypad_poll_up();
        sw_delay_ms(KEYPAD_KEYUP_DELAY);
        if (code == scancode)
            return;
    }
}

void keypad_wait_any_keydown(void)
{
    keypad_poll_down();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

void keypad_wait_any_keyup(void)
{
    keypad_poll_down();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    keypad_poll_up();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

uint8 keypad_getchar(void)
{
    keypad_poll_down();
    uint8 code = keypad_debounced_scan();
    keypad_poll_up();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_getchartime(uint16 *ms)
{
    keypad_poll_down();
    timer3_start();
    uint8 code = keypad_debounced_scan();
    keypad_poll_up();
    *ms = timer3_stop() / 10;           /* 0.1 ms units to whole ms */
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_timeout_getchar(uint16 ms)
{
    if (ms == 0)
        return KEYPAD_TIMEOUT;          /* no time at all: expired at once */
    timer3_start_timeout(keypad_limit_ms(ms) * 10);

    while (!keypad_pressed() && !timer3_timeout())
        ;
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;
    uint8 code = keypad_debounced_scan();

    while (keypad_pressed() && !timer3_timeout())
        ;
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;          /* key may still be down: no release wait */
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}
