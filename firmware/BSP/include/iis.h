/*
 * iis.h - IIS interface to the audio codec: set-up in DMA or polling mode,
 * sample and buffer transfers, pause and resume, WAV image playback.
 * Buffers are arrays of int16 holding stereo frames (left first); their
 * lengths are in bytes.
 */
#ifndef IIS_H
#define IIS_H

#include "common_types.h"

#define IIS_DMA      1
#define IIS_POLLING  2

#ifdef __cplusplus
extern "C" {
#endif

void iis_init(uint8 mode);
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);
void iis_play(int16 *buffer, uint32 length, uint8 loop);
void iis_rec(int16 *buffer, uint32 length);
void iis_pause(void);
void iis_continue(void);
uint8 iis_status(void);
/* Plays the "data" chunk of the WAV image at fileAddr once. The search for
 * "data" stops at the end of the RIFF chunk (or after IIS_WAV_SEARCH_LIMIT
 * bytes when the image does not start with a RIFF header); returns 1 if a
 * chunk was found and played, 0 if not (nothing is played). */
uint8 iis_playwawFile(uint8 *fileAddr);

#ifdef __cplusplus
}
#endif

/* Longest search for "data" in an image without a RIFF size. */
#define IIS_WAV_SEARCH_LIMIT  0x100000

#endif /* IIS_H */
