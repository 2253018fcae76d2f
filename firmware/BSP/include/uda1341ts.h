/*
 * uda1341ts.h - the UDA1341TS audio codec, programmed over L3: set-up,
 * mute, converter power and output volume.
 */
#ifndef UDA1341TS_H
#define UDA1341TS_H

#include "common_types.h"

#define UDA_DAC   1     /* playback converter, bit 0 of the power state */
#define UDA_ADC   2     /* recording converter, bit 1 */

#define VOL_MAX   0x3F
#define VOL_MED   0x20
#define VOL_MIN   0x0

#define MUTE_ON   1
#define MUTE_OFF  0

#ifdef __cplusplus
extern "C" {
#endif

void uda1341ts_init(void);
void uda1341ts_mute(uint8 on);
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
uint8 uda1341ts_status(uint8 converter);
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);

#ifdef __cplusplus
}
#endif

#endif /* UDA1341TS_H */
