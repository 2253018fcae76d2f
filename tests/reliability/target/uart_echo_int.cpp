/* uart_echo_int.cpp - test image: reads decimal lines from the console and
 * answers each with "n=<value>" on a line of its own. */
#include "system.h"
#include "uart.h"

extern "C" int main(void)
{
    sys_init();
    uart0_puts((char *)"echo ready\n");
    for (;;) {
        int32 n = uart0_getint();
        uart0_puts((char *)"n=");
        uart0_putint(n);
        uart0_putchar('\n');
    }
}
