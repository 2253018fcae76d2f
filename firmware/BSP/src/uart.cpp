/*
 * uart.cpp - UART0 console driver, polled.
 */
#include "uart.h"

#include "common_conf.h"
#include "power.h"
#include "s3c44b0x.h"

extern uint32 mclk;

namespace {

/* PCONE fields of pins 1 and 2: TxD0 and RxD0 (function 2 each). */
const uint32 PCONE_UART0_MASK = 0x3c;
const uint32 PCONE_UART0_FUNC = 0x28;
const uint32 PUPE_UART0 = 0x6;        /* their pull-ups off */

/* UFSTAT0 */
const uint32 UFSTAT_RX_COUNT = 0xf;
const uint32 UFSTAT_RX_FULL = 1u << 8;   /* 16 bytes: the count reads 0 */
const uint32 UFSTAT_TX_FULL = 1u << 9;

const uint32 LINE_BUFFER = 256;

/* A line ended by '\r': a '\n' right after it belongs to the same end. */
bool after_cr;

}  // namespace

extern "C" void uart0_init(void)
{
    power_on(UART0);
    PCONE = (PCONE & ~PCONE_UART0_MASK) | PCONE_UART0_FUNC;
    PUPE |= PUPE_UART0;
    UFCON0 = 1;   /* FIFOs on, lowest trigger levels */
    UMCON0 = 0;   /* no flow control */
    ULCON0 = 3;   /* 8 data bits, 1 stop bit, no parity */
    UBRDIV0 = (uint16)((uint16)(mclk / 16 / UART0_BAUD_RATE) - 1);
    UCON0 = 5;    /* transmit and receive polled */
    after_cr = false;
}

extern "C" void uart0_putchar(char ch)
{
    while (UFSTAT0 & UFSTAT_TX_FULL)
        ;
    UTXH0 = ch;
}

extern "C" void uart0_puts(char *s)
{
    while (*s)
        uart0_putchar(*s++);
}

extern "C" void uart0_putint(int32 i)
{
    char buf[12];
    char *p = buf + sizeof buf - 1;
    *p = '\0';
    if (i >= 0) {
        do {
            *--p = '0' + i % 10;
            i /= 10;
        } while (i);
    } else {
        /* Never negated, so the most negative value prints too. */
        do {
            *--p = '0' - i % 10;
            i /= 10;
        } while (i);
        *--p = '-';
    }
    uart0_puts(p);
}

extern "C" void uart0_puthex(uint32 i)
{
    char buf[9];
    char *p = buf + sizeof buf - 1;
    *p = '\0';
    do {
        uint32 d = i & 0xf;
        *--p = d <= 9 ? '0' + d : 'a' + d - 10;
        i >>= 4;
    } while (i);
    uart0_puts(p);
}

extern "C" char uart0_getchar(void)
{
    /* A full FIFO reports a count of 0 with its full bit set. */
    while ((UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0)
        ;
    return URXH0 & 0xff;
}

extern "C" void uart0_gets(char *s, uint32 size)
{
    uint32 n = 0;
    for (;;) {
        char c = uart0_getchar();
        if (c == '\n' && after_cr) {
            after_cr = false;   /* second half of "\r\n" */
            continue;
        }
        after_cr = c == '\r';
        if (c == '\n' || c == '\r')
            break;
        if (n + 1 < size)
            s[n++] = c;         /* beyond the buffer: discarded */
    }
    if (size)
        s[n] = '\0';
}

extern "C" int32 uart0_getint(void)
{
    char line[LINE_BUFFER];
    uart0_gets(line, sizeof line);
    const char *p = line;
    bool negative = *p == '-';
    if (negative)
        ++p;
    uint32 acc = 0;   /* unsigned: wraps like the 32-bit register it is */
    for (; *p; ++p)
        acc = acc * 10 + (uint32)(*p - '0');
    return (int32)(negative ? 0u - acc : acc);
}

extern "C" uint32 uart0_gethex(void)
{
    char line[LINE_BUFFER];
    uart0_gets(line, sizeof line);
    uint32 acc = 0;
    for (const char *p = line; *p; ++p) {
        char c = *p;
        uint32 v;
        if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            v = c - '0';
        acc = acc * 16 + v;
    }
    return acc;
}
