/*
 * leds.cpp - status LEDs. The module's record of what it lit is exact, so
 * the L3 driver can rebuild the LED bits of PDATB from led_status().
 */
#include "leds.h"

#include "power.h"
#include "s3c44b0x.h"

namespace {

/* Lit LEDs in mask form: bit 0 left, bit 1 right. */
uint8 state;

const uint8 LED_MASK = LEFT_LED | RIGHT_LED;
const uint32 LED_PIN_SHIFT = 9;   /* mask bit n drives PDATB bit 9 + n */

/* Port B pins of a mask; bits beyond the two LEDs are trimmed. */
uint32 leds_pins(uint8 led)
{
    return (uint32)(led & LED_MASK) << LED_PIN_SHIFT;
}

}  // namespace

extern "C" void leds_init(void)
{
    power_on(GPIO);
    PCONB &= ~leds_pins(LED_MASK);   /* control bit 0: output */
    led_off(RIGHT_LED);
    led_off(LEFT_LED);
}

extern "C" void led_on(uint8 led)
{
    state |= led & LED_MASK;
    PDATB &= ~leds_pins(led);        /* active low */
}

extern "C" void led_off(uint8 led)
{
    state &= ~(led & LED_MASK);
    PDATB |= leds_pins(led);
}

extern "C" void led_toggle(uint8 led)
{
    state ^= led & LED_MASK;
    PDATB ^= leds_pins(led);
}

extern "C" uint8 led_status(uint8 led)
{
    return (state & led) >> (led == RIGHT_LED ? 1 : 0);
}
