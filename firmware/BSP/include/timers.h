/*
 * timers.h - PWM timers: timer modes and, below, the operations of the
 * timers driver (periodic tick on timer 0, stopwatch and timeout on
 * timer 3, calibrated software delays).
 *
 * The mode constants are usable from C++ and preprocessed assembly.
 */
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

/* mode argument of timer0_open_ms */
#define TIMER_ONE_SHOT   0
#define TIMER_INTERVAL   1

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

/* --- begin: timers driver declarations --- */

/* Clocks the timers, clears timers 0..5 and calibrates the delay loop. */
void timers_init(void);

/* Calibrated busy loops (return at once before timers_init). */
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

/* Hardware delays on timer 3. */
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);

/* Stopwatch on timer 3 in units of 0.1 ms; saturates at 65535. */
void timer3_start(void);
uint16 timer3_stop(void);

/* Time-out on timer 3 after n units of 0.1 ms; n = 0 is expired at once. */
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);           /* 1 once expired, else 0 */

/* Timer 0 interrupt: tps requests per second (tps 0: nothing is changed),
 * or one request after / every ms milliseconds (mode TIMER_ONE_SHOT or
 * TIMER_INTERVAL; ms 0: nothing is changed). Close puts the dummy back. */
void timer0_open_tick(void (*isr)(void), uint16 tps);
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer0_close(void);

/* --- end: timers driver declarations --- */

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* TIMERS_H */
