/*
 * ts.h - resistive touch screen over the LCD: results and the touch-screen
 * driver's operations (polled; positions in screen pixels).
 */
#ifndef TS_H
#define TS_H

#include "common_types.h"

#define TS_OK       1       /* a position was read within the time limit */
#define TS_TIMEOUT  0xfe    /* the time limit elapsed */
#define TS_FAILURE  0xff

#define PX_ERROR    5       /* half-size of the calibration cross and its window */

/* Longest time limit of ts_timeout_getpos: 6553 ms x 10 still fits the
 * 16-bit count of 0.1 ms units. */
#define TS_TIMEOUT_MAX_MS 6553

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

void ts_init(void);
void ts_on(void);
void ts_off(void);
uint8 ts_status(void);
void ts_open(void (*isr)(void));
void ts_close(void);

void ts_wait_down(void);
void ts_wait_up(void);
void ts_getpos(uint16 *x, uint16 *y);
void ts_getpostime(uint16 *x, uint16 *y, uint16 *ms);
uint8 ts_timeout_getpos(uint16 *x, uint16 *y, uint16 ms);

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* TS_H */
