/*
 * uart.h - UART0 console: 8N1 at UART0_BAUD_RATE, FIFOs on, busy polling.
 */
#ifndef UART_H
#define UART_H

#include "common_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void uart0_init(void);

void uart0_putchar(char ch);
void uart0_puts(char *s);
void uart0_putint(int32 i);          /* decimal */
void uart0_puthex(uint32 i);         /* lowercase hex, no prefix */

char uart0_getchar(void);
/*
 * Reads one line into s, which holds size bytes: at most size - 1
 * characters and the terminator are stored; the rest of a longer line is
 * read and discarded. A line ends with "\n", "\r" or "\r\n" (one end, not
 * stored).
 */
void uart0_gets(char *s, uint32 size);
int32 uart0_getint(void);            /* one line, decimal with optional '-' */
uint32 uart0_gethex(void);           /* one line, hex digits */

#ifdef __cplusplus
}
#endif

#endif /* UART_H */
