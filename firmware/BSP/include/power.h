/*
 * power.h - peripheral clock gating: the clock of each on-chip device is on
 * while its enable bit in CLKCON is set. A device number is the number of
 * that bit.
 */
#ifndef POWER_H
#define POWER_H

#include "common_types.h"

/* Device numbers (CLKCON bit of each device clock) */
#define TIMER   3     /* PWM timers */
#define ZDMA    4     /* general DMA, both channels */
#define SIO     5     /* synchronous serial interface */
#define LCD     6     /* LCD controller */
#define BDMA    7     /* bridge DMA, both channels */
#define UART0   8
#define UART1   9
#define GPIO    10    /* I/O ports */
#define RTC     11    /* real-time clock */
#define ADC     12    /* A/D converter */
#define IIC     13
#define IIS     14

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

/* Switches on the clock of device and of the devices it depends on. */
void power_on(uint8 device);
/* Switches off the clock of device; BDMA's too once nothing needing it runs. */
void power_off(uint8 device);
/* 1 while the clock of device is on, else 0. */
uint8 power_status(uint8 device);

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* POWER_H */
