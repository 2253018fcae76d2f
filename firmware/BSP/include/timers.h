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

/* --- end: timers driver declarations --- */

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* TIMERS_H */
