/*
 * zorvel.h - the sampler application: constants, the track bank, the pad
 * table, the menu entries and the application settings.
 *
 * Shared by C++ and by the sequencer-mixer in rutinas_asm.S. The assembler
 * sees only the constants and the byte offsets of the fields of track_t
 * (TRACK_*); the C++ side checks those offsets against the structure at
 * build time (zorvel.cpp), so the two views cannot drift apart.
 */
#ifndef ZORVEL_H
#define ZORVEL_H

#include "common_types.h"

#define FS           16000   /* timer-0 requests per second */
#define NUM_TRACKS   16
#define NUM_SLOTS    32      /* steps in a pattern */
#define MAX_CONFIGS  3       /* menu entries */
#define TPS          2000    /* ticks per slot */

/* Layout of one track_t record, in bytes. The tick loads eaddr and caddr
 * with one two-register load, so they must stay adjacent and in this order;
 * on and playing are read together as one halfword. */
#define TRACK_SADDR    0
#define TRACK_EADDR    4
#define TRACK_CADDR    8
#define TRACK_ON       12
#define TRACK_PLAYING  13
#define TRACK_LOOP     14
#define TRACK_SLOT     15      /* slot[0]; slot[i] at TRACK_SLOT + i */
#define TRACK_SIZE     48      /* 15 + 32 bytes, padded to a word */

#ifndef __ASSEMBLER__

#include "fix_types.h"

/* One track: a region of stereo frames, a play position, three flags and
 * a 32-step pattern. on, playing and caddr are shared with the tick, which
 * runs in interrupt context: the array is volatile so every access is a
 * real memory access of the field's own width, in program order. */
typedef struct {
    fix16 *saddr;            /* first frame of the region */
    fix16 *eaddr;            /* just past the region's last byte */
    fix16 *caddr;            /* next frame to mix */
    uint8 on;                /* nonzero: the tick looks at the track */
    uint8 playing;           /* nonzero: sounding */
    uint8 loop;              /* nonzero: restarted by its pattern */
    uint8 slot[NUM_SLOTS];   /* nonzero: restart on entering slot i */
} track_t;

/* One touch pad; a touch hits it strictly inside the four edges. */
typedef struct {
    int16 xleft;
    int16 yup;
    int16 xright;
    int16 ydown;
} bound_t;

#ifdef __cplusplus
extern "C" {
#endif

extern volatile track_t tracks[NUM_TRACKS];  /* in on-chip SRAM (.spdata) */
extern const bound_t points[NUM_TRACKS];     /* pad i gives code i */
extern const char *const configs[MAX_CONFIGS];

extern uint8 volume;                /* 0..60, steps of 5 */
extern volatile int8 balance;       /* -8..8; read by the tick */
extern uint8 selected_config;       /* highlighted menu row, 0..2 */

/* The sequencer-mixer: timer-0 interrupt handler (rutinas_asm.S). */
void isr_timer0Asm(void);

#ifdef __cplusplus
}
#endif

#endif /* !__ASSEMBLER__ */

#endif /* ZORVEL_H */
