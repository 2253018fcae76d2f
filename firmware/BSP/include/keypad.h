/*
 * keypad.h - 16-key matrix keypad in memory bank 3: scancodes, results and
 * the keypad driver's operations (all by polling).
 */
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

#define KEYPAD_KEY0     0x0
#define KEYPAD_KEY1     0x1
#define KEYPAD_KEY2     0x2
#define KEYPAD_KEY3     0x3
#define KEYPAD_KEY4     0x4
#define KEYPAD_KEY5     0x5
#define KEYPAD_KEY6     0x6
#define KEYPAD_KEY7     0x7
#define KEYPAD_KEY8     0x8
#define KEYPAD_KEY9     0x9
#define KEYPAD_KEYA     0xa
#define KEYPAD_KEYB     0xb
#define KEYPAD_KEYC     0xc
#define KEYPAD_KEYD     0xd
#define KEYPAD_KEYE     0xe
#define KEYPAD_KEYF     0xf

#define KEYPAD_FAILURE  0xff    /* no pressed key was found */
#define KEYPAD_TIMEOUT  0xfe    /* the time limit elapsed */

#define KEY_DOWN        1
#define KEY_UP          0

/* Longest time limit of keypad_timeout_getchar: 6553 ms x 10 still fits
 * the 16-bit count of 0.1 ms units. */
#define KEYPAD_TIMEOUT_MAX_MS 6553

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

void keypad_init(void);
void keypad_open(void (*isr)(void));
void keypad_close(void);

uint8 keypad_scan(void);
uint8 keypad_status(uint8 scancode);

void keypad_wait_keydown(uint8 scancode);
void keypad_wait_keyup(uint8 scancode);
void keypad_wait_any_keydown(void);
void keypad_wait_any_keyup(void);

uint8 keypad_getchar(void);
uint8 keypad_getchartime(uint16 *ms);
uint8 keypad_timeout_getchar(uint16 ms);

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* KEYPAD_H */
