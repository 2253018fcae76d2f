/*
 * rutinas_asm.S - the sequencer-mixer: timer-0 interrupt handler that
 * produces one stereo frame per tick, and the sequencer clock.
 *
 * The clock itself, ticks (uint16) and slot_number (uint8, at ticks + 2),
 * is defined beside the track bank in zorvel.cpp so that on-chip data keeps
 * the order tracks, ticks, slot_number.
 *
 * isr_timer0Asm is entered from the board's IRQ dispatch through pISR_TIMER0
 * in IRQ mode. One tick:
 *   1. sequencer clock: ticks counts down 1999..0 within a slot; the tick
 *      that finds 0 reloads TPS, moves slot_number down (31 after 0), and
 *      is the first tick of the new slot;
 *   2. L = R = 0;
 *   3. tracks 0..15: skip if off; on a slot's first tick restart a loop whose
 *      pattern bit is set; mix one frame of a sounding track and advance it;
 *      stop it at the end of its region (a one-shot also switches off);
 *   4. wait while the IIS transmit FIFO holds more than 6 entries;
 *   5. balance b > 0 attenuates R by b bits, b < 0 attenuates L by -b bits;
 *   6. scale by 1/4, saturate to 16 bits, write L then R to IISFIF;
 *   7. acknowledge BIT_TIMER0 in I_ISPC;
 *   8. return from the interrupt.
 *
 * Saturation: a scaled channel outside -32768..32767 is clamped instead of
 * wrapping to its low 16 bits (a wrapped loud mix is full-scale noise).
 * Balance and scaling are applied as one arithmetic shift by 2 + |b|, which
 * gives the same bits as the two shifts in sequence.
 *
 * Track 15's region ends in half a frame: its last frame is mixed with its
 * left sample and a right sample of 0. No byte at or past eaddr is read: the
 * right sample is read only when a whole frame is left before eaddr (every
 * region is a whole number of 16-bit samples).
 *
 * Register allocation (all saved on entry, restored on return):
 *   r0   address scratch: &ticks, IIS registers, I_ISPC; constant 0x7fff
 *   r1   ticks, then scratch
 *   r2   slot_number, then scratch
 *   r3   first tick of a slot: TRACK_SLOT + slot_number (offset of this
 *        slot's pattern byte in a record); otherwise 0 (no restart)
 *   r4   current track record
 *   r5   constant 0
 *   r6   L accumulator
 *   r7   R accumulator
 *   r8   on (bits 7..0) and playing (bits 15..8) of the track; scratch
 *   r9   eaddr; scratch
 *   r10  caddr
 *   r11  bytes left in the region, eaddr - caddr
 *   r12  sample; scratch
 *   lr   return address
 */
#include "s3c44b0x.h"
#include "zorvel.h"

    .syntax unified
    .arm

/* The routine's own symbols for the application constants (absolute). */
    .equ    zorvel_num_tracks, NUM_TRACKS
    .equ    zorvel_num_slots, NUM_SLOTS
    .equ    zorvel_fs, FS
    .equ    zorvel_tps, TPS
#undef NUM_TRACKS
#undef NUM_SLOTS
#undef FS
#undef TPS
    .global NUM_TRACKS, NUM_SLOTS, FS, TPS
    .equ    NUM_TRACKS, zorvel_num_tracks
    .equ    NUM_SLOTS, zorvel_num_slots
    .equ    FS, zorvel_fs
    .equ    TPS, zorvel_tps

    .equ    SLOT_NUMBER_OFF, 2          @ slot_number follows ticks (zorvel.cpp)
    .equ    FIFO_ROOM_LIMIT, 6 << 4     @ transmit count (IISFCON 7..4) that still has room
    .equ    IISFCON_OFF, IISFCON_ADDR - IIS_BASE
    .equ    IISFIF_OFF, IISFIF_ADDR - IIS_BASE

/* One track of step 3, for the record at r4; ends with r4 on the next one.
 * Local labels: 1 playing test, 2 mix, 7 restart test, 8 end of region,
 * 9 next track. */
.macro MIX_TRACK
    ldrh    r8, [r4, #TRACK_ON]         @ r8 = on | playing << 8, one read
    tst     r8, #0xff                   @ on == 0?
    beq     9f                          @   the track is skipped whole
    cmp     r3, #0                      @ first tick of a slot?
    bne     7f                          @   then see whether it restarts
1:  tst     r8, #0xff00                 @ playing == 0?
    beq     9f                          @   nothing to mix
2:  ldmib   r4, {r9, r10}               @ r9 = eaddr, r10 = caddr
    subs    r11, r9, r10                @ r11 = bytes left; C clear if caddr > eaddr
    bls     8f                          @ caddr >= eaddr: read nothing, stop
    ldrsh   r12, [r10]                  @ left sample, sign-extended
    add     r6, r6, r12                 @ L += left
    cmp     r11, #4                     @ a whole frame before eaddr?
    ldrshge r12, [r10, #2]              @   right sample
    addge   r7, r7, r12                 @   R += right (else the right is 0)
    add     r10, r10, #4                @ advance one frame
    str     r10, [r4, #TRACK_CADDR]     @ caddr stored (flags kept)
    bgt     9f                          @ more than this frame left: done
8:  strb    r5, [r4, #TRACK_PLAYING]    @ end of region: playing = 0
    ldrb    r8, [r4, #TRACK_LOOP]
    cmp     r8, #0                      @ a one-shot
    strbeq  r5, [r4, #TRACK_ON]         @   also switches off
    b       9f
7:  ldrb    r9, [r4, #TRACK_LOOP]       @ restart needs loop != 0 ...
    cmp     r9, #0
    ldrbne  r9, [r4, r3]                @ ... and slot[slot_number] != 0
    cmpne   r9, #0
    beq     1b                          @ no restart: the usual playing test
    mov     r9, #1
    strb    r9, [r4, #TRACK_PLAYING]    @ playing = 1
    ldr     r10, [r4, #TRACK_SADDR]
    str     r10, [r4, #TRACK_CADDR]     @ caddr = saddr
    b       2b                          @ and its first frame mixes now
9:  add     r4, r4, #TRACK_SIZE         @ next record
.endm

    .section .sptext, "ax"
    .global isr_timer0Asm
    .type   isr_timer0Asm, %function
isr_timer0Asm:
    sub     lr, lr, #4                  @ return address of the interrupted code
    stmfd   sp!, {r0-r12, lr}           @ save everything this routine uses

    /* 1. Sequencer clock */
    ldr     r0, =ticks
    ldrh    r1, [r0]                    @ r1 = ticks
    mov     r3, #0                      @ not a first tick unless reloaded
    cmp     r1, #0
    bne     1f
    mov     r1, #zorvel_tps             @ reload: ticks = TPS
    ldrb    r2, [r0, #SLOT_NUMBER_OFF]
    subs    r2, r2, #1                  @ next slot down ...
    movmi   r2, #(zorvel_num_slots - 1) @ ... 31 after 0
    strb    r2, [r0, #SLOT_NUMBER_OFF]
    add     r3, r2, #TRACK_SLOT         @ the only tick that leaves TPS - 1
1:  sub     r1, r1, #1                  @ ticks - 1, in every case
    strh    r1, [r0]

    /* 2. Accumulators */
    mov     r5, #0
    mov     r6, #0                      @ L
    mov     r7, #0                      @ R

    /* 3. Tracks 0..15, unrolled */
    ldr     r4, =tracks
    .rept   zorvel_num_tracks
    MIX_TRACK
    .endr

    /* 4. Wait for room in the transmit FIFO */
    ldr     r0, =IIS_BASE
2:  ldr     r1, [r0, #IISFCON_OFF]
    and     r1, r1, #0xf0               @ transmit count, bits 7..4
    cmp     r1, #FIFO_ROOM_LIMIT
    bhi     2b                          @ more than 6 entries: wait

    /* 5. and 6. Balance and scaling as one shift per channel */
    ldr     r1, =balance
    ldrsb   r1, [r1]                    @ b, signed
    mov     r2, #2                      @ L shift
    mov     r9, #2                      @ R shift
    cmp     r1, #0
    addgt   r9, r9, r1                  @ b > 0: R >> (2 + b)
    sublt   r2, r2, r1                  @ b < 0: L >> (2 - b)
    mov     r6, r6, asr r2
    mov     r7, r7, asr r9

    /* Saturate: in range when bits 31..15 are all equal; otherwise
     * 0x7fff XOR sign gives 32767 or -32768. */
    ldr     r12, =0x7fff
    mov     r1, r6, asr #15
    teq     r1, r6, asr #31
    eorne   r6, r12, r6, asr #31
    mov     r1, r7, asr #15
    teq     r1, r7, asr #31
    eorne   r7, r12, r7, asr #31

    strh    r6, [r0, #IISFIF_OFF]       @ left
    strh    r7, [r0, #IISFIF_OFF]       @ then right

    /* 7. Acknowledge */
    ldr     r0, =I_ISPC
    mov     r1, #BIT_TIMER0
    str     r1, [r0]

    /* 8. Return, restoring the interrupted mode */
    ldmfd   sp!, {r0-r12, pc}^
    .ltorg
    .size   isr_timer0Asm, . - isr_timer0Asm
