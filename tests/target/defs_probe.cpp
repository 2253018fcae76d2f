/*
 * defs_probe.cpp - test image for the board and chip definitions.
 *
 * Linked with the firmware's linker description, it exports:
 *   - probe_<op>(...): each fixed-point operation of fix_types.h evaluated on
 *     its arguments at run time (the format arguments are plain values too),
 *     for a harness that calls them inside the emulator. The ...16 variants
 *     store their operands and result in fix16, the ...64 variants work on
 *     fix64, the probe_u... variants on ufix32.
 *   - probe_int_nesting, probe_set_irqflag, probe_set_fiqflag,
 *     probe_set_opmode, probe_mutex: the status-register operations of
 *     system.h, each reporting the CPSR or lock byte it produced.
 *   - probe_far_call(x): a call from SDRAM into SRAM and back, through the
 *     linker's long-branch veneers; returns 2 * (x + 1).
 *   - probe_sizes[], probe_signed[]: sizeof and signedness of every header
 *     type, in the order of PROBE_TYPES, read from the ELF by a host test.
 *   - probe_cxx_values[]: numeric values of a selection of definitions as C++
 *     sees them; probe_asm_values[] (defs_probe_asm.S) lists the same names
 *     as the assembler sees them. The two tables must be equal.
 * It also places something in every section of the image (.lcdbuffer,
 * .sptext, .spdata, .data, .bss), so the layout test covers them all.
 */
#include "common_types.h"
#include "fix_types.h"
#include "s3cev40.h"
#include "s3c44b0x.h"
#include "system.h"
#include "common_conf.h"
#include "timers.h"

#define PROBE extern "C" __attribute__((used, noinline))

/* ---- fixed-point operations, 32-bit ---- */
PROBE int32 probe_fadd(int32 a, int32 b) { return FADD(a, b); }
PROBE int32 probe_fsub(int32 a, int32 b) { return FSUB(a, b); }
PROBE int32 probe_fmul(int32 a, int32 b, int32 q) { return FMUL(a, b, q); }
PROBE int32 probe_fdiv(int32 a, int32 b, int32 q) { return FDIV(a, b, q); }
PROBE int32 probe_faddi(int32 a, int32 i, int32 q) { return FADDI(a, i, q); }
PROBE int32 probe_fsubi(int32 a, int32 i, int32 q) { return FSUBI(a, i, q); }
PROBE int32 probe_fmuli(int32 a, int32 i) { return FMULI(a, i); }
PROBE int32 probe_fdivi(int32 a, int32 i) { return FDIVI(a, i); }
PROBE int32 probe_fconv(int32 a, int32 q1, int32 q2) { return FCONV(a, q1, q2); }
PROBE int32 probe_faddg(int32 a, int32 b, int32 q1, int32 q2, int32 q3) { return FADDG(a, b, q1, q2, q3); }
PROBE int32 probe_fsubg(int32 a, int32 b, int32 q1, int32 q2, int32 q3) { return FSUBG(a, b, q1, q2, q3); }
PROBE int32 probe_fmulg(int32 a, int32 b, int32 q1, int32 q2, int32 q3) { return FMULG(a, b, q1, q2, q3); }
PROBE int32 probe_fdivg(int32 a, int32 b, int32 q1, int32 q2, int32 q3) { return FDIVG(a, b, q1, q2, q3); }

/* ---- unsigned 32-bit: logical shifts, unsigned division ---- */
PROBE uint32 probe_ufmul(uint32 a, uint32 b, int32 q) { return FMUL((ufix32)a, (ufix32)b, q); }
PROBE uint32 probe_ufdiv(uint32 a, uint32 b, int32 q) { return FDIV((ufix32)a, (ufix32)b, q); }
PROBE uint32 probe_ufconv(uint32 a, int32 q1, int32 q2) { return FCONV((ufix32)a, q1, q2); }

/* ---- fix16 operands widened to int, result narrowed on store ---- */
PROBE int32 probe_fadd16(int32 a, int32 b)
{
    fix16 x = (fix16)a, y = (fix16)b;
    fix16 r = FADD(x, y);
    return r;
}
PROBE int32 probe_fmul16(int32 a, int32 b, int32 q)
{
    fix16 x = (fix16)a, y = (fix16)b;
    fix16 r = FMUL(x, y, q);
    return r;
}
PROBE int32 probe_fdiv16(int32 a, int32 b, int32 q)
{
    fix16 x = (fix16)a, y = (fix16)b;
    fix16 r = FDIV(x, y, q);
    return r;
}
/* The product itself, before narrowing: shows that fix16 x fix16 does not
 * wrap at 16 bits. */
PROBE int32 probe_fmul16_wide(int32 a, int32 b, int32 q)
{
    fix16 x = (fix16)a, y = (fix16)b;
    return FMUL(x, y, q);
}

/* ---- fix64: stays 64-bit (AAPCS: a in r0:r1, b in r2:r3, q on the stack) ---- */
PROBE fix64 probe_fmul64(fix64 a, fix64 b, int32 q) { return FMUL(a, b, q); }
PROBE fix64 probe_fdiv64(fix64 a, fix64 b, int32 q) { return FDIV(a, b, q); }
PROBE fix64 probe_fconv64(fix64 a, int32 q1, int32 q2) { return FCONV(a, q1, q2); }

/* ---- conversions through double (soft float, d in r0:r1) ---- */
PROBE int32 probe_tofix32(double d, int32 q) { return TOFIX(fix32, d, q); }
PROBE int32 probe_tofix16(double d, int32 q) { return TOFIX(fix16, d, q); }
PROBE double probe_toflt(int32 a, int32 q) { return TOFLT(a, q); }

/* ---- status-register operations (run in a privileged mode) ---- */
static inline uint32 probe_cpsr()
{
    uint32 psr;
    __asm__ __volatile__("mrs %0, cpsr" : "=r"(psr));
    return psr;
}

/* CPSR control byte inside two nested INT_DISABLE pairs (byte 0), between
 * the inner and outer INT_ENABLE (byte 1) and after both (byte 2). */
PROBE uint32 probe_int_nesting(void)
{
    uint32 inside, between;
    INT_DISABLE;
    INT_DISABLE;
    inside = probe_cpsr() & 0xff;
    INT_ENABLE;
    between = probe_cpsr() & 0xff;
    INT_ENABLE;
    return inside | (between << 8) | ((probe_cpsr() & 0xff) << 16);
}

/* SET_IRQFLAG / SET_FIQFLAG: CPSR after setting the flag to value. */
PROBE uint32 probe_set_irqflag(uint32 value) { SET_IRQFLAG(value); return probe_cpsr(); }
PROBE uint32 probe_set_fiqflag(uint32 value) { SET_FIQFLAG(value); return probe_cpsr(); }

/* SET_OPMODE: CPSR seen in mode, then back to the caller's mode. Nothing in
 * between touches the stack or lr. */
PROBE uint32 probe_set_opmode(uint32 mode)
{
    uint32 caller = probe_cpsr() & PSR_MODE_MASK;
    SET_OPMODE(mode);
    uint32 seen = probe_cpsr();
    SET_OPMODE(caller);
    return seen;
}

/* LOCK_MUTEX on a free byte: the byte's value while held, then after
 * UNLOCK_MUTEX (byte 1). */
PROBE uint32 probe_mutex(volatile uint8 *mutex)
{
    LOCK_MUTEX(mutex);
    uint32 held = *mutex;
    UNLOCK_MUTEX(mutex);
    NOP;
    MEMBAR;
    return held | ((uint32)*mutex << 8);
}

/* ---- a call from SDRAM to SRAM and back ---- */
PROBE int32 probe_sdram_add1(int32 x) { return x + 1; }

extern "C" __attribute__((used, noinline, section(".sptext")))
int32 probe_sram_twice(int32 x)
{
    return 2 * probe_sdram_add1(x);
}

PROBE int32 probe_far_call(int32 x) { return probe_sram_twice(x); }

/* ---- sizes and signedness of the header types ---- */
#define PROBE_TYPES(X) \
    X(int8) X(int16) X(int32) X(uint8) X(uint16) X(uint32) X(uint64) \
    X(boolean) X(char) \
    X(fix8) X(fix16) X(fix32) X(fix64) X(ufix8) X(ufix16) X(ufix32) X(ufix64)

extern "C" {

#define PROBE_GLOBAL(t) __attribute__((used)) t probe_var_##t;
PROBE_TYPES(PROBE_GLOBAL)

#define PROBE_SIZE(t) (uint8)sizeof(probe_var_##t),
#define PROBE_SIGNED(t) (uint8)((t)-1 < (t)0),
__attribute__((used)) extern const uint8 probe_sizes[] = { PROBE_TYPES(PROBE_SIZE) };
__attribute__((used)) extern const uint8 probe_signed[] = { PROBE_TYPES(PROBE_SIGNED) };

/* ---- definitions as C++ sees them; same order as probe_asm_values ---- */
__attribute__((used)) extern const uint32 probe_cxx_values[] = {
    INTMSK_ADDR, I_ISPC_ADDR, LCDCON3_ADDR, SPUCR_ADDR, RTCCON_ADDR,
    TCNTO5_ADDR, IISFIF_ADDR, UTXH0_ADDR, PDATG_ADDR,
    pISR_RESET_ADDR, pISR_FIQ_ADDR, pISR_TIMER0_ADDR, pISR_TS_ADDR,
    pISR_KEYPAD_ADDR, pISR_USB_ADDR,
    SEGS_ADDR, KEYPAD_BASE, ROM_SIZE, RAM_SIZE, SP_SIZE,
    USRSTACK, SVCSTACK, UNDSTACK, ABTSTACK, IRQSTACK, FIQSTACK,
    BIT_TIMER0, BIT_GLOBAL, BIT_TS, BIT_KEYPAD, BIT_PB, BIT_RIGHTPB,
    SVCMODE, SYSMODE, PSR_I_BIT,
    UART0_BAUD_RATE, UART0_IO_METHOD, TIMER_INTERVAL, TRUE, ON,
    (uint32)MIN_FIX16, (uint32)MIN_FIX32,
};
__attribute__((used)) extern const uint32 probe_cxx_count =
    sizeof(probe_cxx_values) / sizeof(probe_cxx_values[0]);

/* ---- one object in each remaining section of the image ---- */
__attribute__((used, section(".spdata"))) uint32 probe_spdata[4] = {1, 2, 3, 4};
__attribute__((used, section(".lcdbuffer"))) uint8 probe_lcdbuffer[64];
__attribute__((used)) uint32 probe_data = 0x12345678;
__attribute__((used)) uint8 probe_bss_byte;

} /* extern "C" */

extern "C" int main()
{
    for (;;) {
    }
}
