/*
 * zorvel.cpp - the application's data: the track bank with its load-time
 * content, the pad table, the menu entries and the settings.
 */
#include <stddef.h>

#include "zorvel.h"

/* The assembly tick addresses the fields by the TRACK_* offsets. */
static_assert(offsetof(track_t, saddr) == TRACK_SADDR);
static_assert(offsetof(track_t, eaddr) == TRACK_EADDR);
static_assert(offsetof(track_t, caddr) == TRACK_CADDR);
static_assert(offsetof(track_t, on) == TRACK_ON);
static_assert(offsetof(track_t, playing) == TRACK_PLAYING);
static_assert(offsetof(track_t, loop) == TRACK_LOOP);
static_assert(offsetof(track_t, slot) == TRACK_SLOT);
static_assert(sizeof(track_t) == TRACK_SIZE);
static_assert(TRACK_EADDR + 4 == TRACK_CADDR, "loaded together by the tick");
static_assert(TRACK_ON + 1 == TRACK_PLAYING && TRACK_ON % 2 == 0, "read as one halfword");

#define REGION(addr) ((fix16 *)(addr))

/* Loaded with the image into on-chip SRAM; never reset at run time.
 * Slots are listed 0..31 from the left, eight per group. Every region is a
 * whole number of 16-bit samples (track 15 ends in half a frame), which the
 * tick relies on to never read a byte at or past eaddr. */
#define SPDATA __attribute__((section(".spdata"), no_reorder))

SPDATA volatile track_t tracks[NUM_TRACKS] = {
    /*  0 */ {REGION(0x0c600000), REGION(0x0c653904), NULL, 0, 0, 0,
              {0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  1 */ {REGION(0x0c580000), REGION(0x0c591330), NULL, 0, 0, 0,
              {0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  2 */ {NULL, NULL, NULL, 0, 0, 0,
              {0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  3 */ {NULL, NULL, NULL, 0, 0, 0,
              {0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  4 */ {REGION(0x0c400000), REGION(0x0c40e790), NULL, 0, 0, 1,
              {0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 1,0,0,1,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  5 */ {REGION(0x0c420000), REGION(0x0c42ef7c), NULL, 0, 0, 1,
              {0,0,0,0,0,0,0,0, 1,0,0,1,0,0,0,0, 0,0,0,0,0,0,0,0, 1,0,0,1,0,0,0,0}},
    /*  6 */ {REGION(0x0c440000), REGION(0x0c44f4d0), NULL, 0, 0, 1,
              {1,0,0,1,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  7 */ {REGION(0x0c460000), REGION(0x0c470a78), NULL, 0, 0, 1,
              {1,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,1,0, 0,0,0,0,0,0,0,0}},
    /*  8 */ {REGION(0x0c480000), REGION(0x0c4909c0), NULL, 0, 0, 1,
              {0,0,0,1,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,1,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /*  9 */ {REGION(0x0c4a0000), REGION(0x0c4b0168), NULL, 0, 0, 1,
              {0,0,0,0,0,0,1,0, 0,0,0,0,1,0,0,0, 1,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0}},
    /* 10 */ {REGION(0x0c4c0000), REGION(0x0c4c1338), NULL, 0, 0, 1,
              {0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0}},
    /* 11 */ {REGION(0x0c4e0000), REGION(0x0c4e884c), NULL, 0, 0, 1,
              {0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0, 0,0,1,0,0,0,1,0}},
    /* 12 */ {REGION(0x0c500000), REGION(0x0c504748), NULL, 0, 0, 1,
              {1,0,0,0,1,0,0,0, 1,0,0,0,1,0,0,0, 1,0,0,0,1,0,0,0, 1,0,0,0,1,0,0,0}},
    /* 13 */ {REGION(0x0c520000), REGION(0x0c5227a0), NULL, 0, 0, 1,
              {0,1,0,0,0,0,0,0, 0,1,0,0,0,0,0,0, 0,1,0,0,0,0,0,0, 0,1,0,0,0,0,0,0}},
    /* 14 */ {REGION(0x0c540000), REGION(0x0c544434), NULL, 0, 0, 1,
              {0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0}},
    /* 15 */ {REGION(0x0c560000), REGION(0x0c56fa4e), NULL, 0, 0, 1,
              {0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0, 0,0,0,0,1,0,0,0}},
};

/* The sequencer clock, private to the tick (rutinas_asm.S). Defined here,
 * right after the bank, because the linker keeps on-chip data in object
 * order and no_reorder keeps it in source order: tracks, ticks,
 * slot_number. The tick reaches slot_number at ticks + 2. */
extern "C" {
SPDATA volatile uint16 ticks = TPS - 1;   /* ticks left in the slot */
SPDATA volatile uint8 slot_number = NUM_SLOTS - 1;
}

const bound_t points[NUM_TRACKS] = {
    {  9, 213,  77, 240}, { 87, 213, 155, 240}, {165, 213, 233, 240}, {243, 213, 311, 240},
    { 53,  36,  99,  82}, {109,  36, 155,  82}, {165,  36, 211,  82}, {221,  36, 267,  82},
    { 53,  92,  99, 138}, {109,  92, 155, 138}, {165,  92, 211, 138}, {221,  92, 267, 138},
    { 53, 148,  99, 194}, {109, 148, 155, 194}, {165, 148, 211, 194}, {221, 148, 267, 194},
};

/* Each 17 characters, so the highlight bar has the same width on every row. */
const char *const configs[MAX_CONFIGS] = {
    " 1. Volumen      ",
    " 2. Balance      ",
    " 3. Acerca de... ",
};

uint8 volume = 45;
volatile int8 balance;
uint8 selected_config;
