/*
 * leds.h - the two status LEDs on port B pins 9 (left) and 10 (right),
 * active low. An LED is named by a mask; masks combine.
 */
#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

#define LEFT_LED   1
#define RIGHT_LED  2

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
/* LEFT_LED or RIGHT_LED: 1 if lit, else 0 (a combined mask: state & mask). */
uint8 led_status(uint8 led);

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* LEDS_H */
