// frontend_probe.elf: a small firmware for the s3cev40-sim front-end tests,
// built from the real board-support drivers. At start it draws a black
// 20 x 20 square at (20,30) on a white screen, brings up the console (the
// start-up banner), the codec (its twelve L3 bytes) and the IIS transmitter,
// prints "probe ready\n", and then serves the console:
//   a lower-case letter  echoed in upper case
//   'l'                  toggles the left LED, answers "L\n"
//   't'                  plays a 1 kHz tone for 100 ms, answers "T\n"
//   '!'                  executes an undefined instruction (a fatal error)
//   anything else        echoed as it is
#include "common_types.h"
#include "iis.h"
#include "lcd.h"
#include "leds.h"
#include "system.h"
#include "uart.h"
#include "uda1341ts.h"

namespace {

// One period of a 1 kHz sine at 15625 frames/s is not whole: a triangle is
// enough to hear and to measure.
void probe_tone(void)
{
    int16 v = 0, step = 2000;
    for (int i = 0; i < 1562; ++i) {
        iis_putSample(v, v);
        if (v >= 16000 || v <= -16000) step = -step;
        v = (int16)(v + step);
    }
}

}  // namespace

extern "C" int main()
{
    lcd_init();
    lcd_clear();
    lcd_on();
    for (uint16 y = 30; y < 50; ++y)
        for (uint16 x = 20; x < 40; ++x)
            lcd_putpixel(x, y, BLACK);
    sys_init();
    uda1341ts_init();
    iis_init(IIS_POLLING);
    uart0_puts((char *)"probe ready\n");
    for (;;) {
        char c = uart0_getchar();
        if (c >= 'a' && c <= 'z' && c != 'l' && c != 't') {
            uart0_putchar((char)(c - 'a' + 'A'));
        } else if (c == 'l') {
            led_toggle(LEFT_LED);
            uart0_puts((char *)"L\n");
        } else if (c == 't') {
            probe_tone();
            uart0_puts((char *)"T\n");
        } else if (c == '!') {
            __asm__ __volatile__(".word 0xe7f000f0");
        } else {
            uart0_putchar(c);
        }
    }
}
