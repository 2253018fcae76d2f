/*
 * fix_types.h - fixed-point types, their limits and operations.
 *
 * A fixed-point value is a plain integer whose lowest q bits are the fraction
 * (format Qq). The format is not stored in the value: every operation is told
 * it. The operations are macros over ordinary C integer arithmetic:
 *   - 8- and 16-bit operands are promoted to int (32 bits) first, 64-bit
 *     operands stay 64-bit; the result is narrowed only when it is stored;
 *   - no rounding and no saturation: a right shift of a signed value is
 *     arithmetic (rounds toward minus infinity), a division truncates toward
 *     zero;
 *   - 32-bit products and left shifts are not widened: choose formats whose
 *     intermediate value (a * b, a << q) fits the operand type. Q15 x Q15 on
 *     fix16 operands always fits in 32 bits.
 * The format arguments (q, q1, q2, q3) may be evaluated more than once; pass
 * constants or plain variables. The value arguments are evaluated once.
 *
 * From preprocessed assembly only the 8-, 16- and 32-bit limits are visible.
 */
#ifndef FIX_TYPES_H
#define FIX_TYPES_H

#include "common_types.h"

#define MAX_FIX8    0x7f
#define MIN_FIX8    (-MAX_FIX8 - 1)             /* -128 (0x80) */
#define MAX_FIX16   0x7fff
#define MIN_FIX16   (-MAX_FIX16 - 1)            /* -32768 (0x8000) */
#define MAX_FIX32   0x7fffffff
#define MIN_FIX32   (-MAX_FIX32 - 1)            /* 0x80000000 */
#define MAX_UFIX8   0xff
#define MIN_UFIX8   0
#define MAX_UFIX16  0xffff
#define MIN_UFIX16  0
#define MAX_UFIX32  0xffffffff
#define MIN_UFIX32  0

#ifndef __ASSEMBLER__

#define MAX_FIX64   0x7fffffffffffffffLL
#define MIN_FIX64   (-MAX_FIX64 - 1)            /* 0x8000000000000000 */
#define MAX_UFIX64  0xffffffffffffffffULL
#define MIN_UFIX64  0ULL

typedef int8               fix8;
typedef int16              fix16;               /* one PCM sample */
typedef int32              fix32;
typedef signed long long   fix64;
typedef uint8              ufix8;
typedef uint16             ufix16;
typedef uint32             ufix32;
typedef uint64             ufix64;

/* Same format in, same format out. */
#define FADD(a, b)        ((a) + (b))
#define FSUB(a, b)        ((a) - (b))
#define FMUL(a, b, q)     (((a) * (b)) >> (q))
#define FDIV(a, b, q)     (((a) << (q)) / (b))

/* Qq value and a plain integer. */
#define FADDI(a, i, q)    ((a) + ((i) << (q)))
#define FSUBI(a, i, q)    ((a) - ((i) << (q)))
#define FMULI(a, i)       ((a) * (i))
#define FDIVI(a, i)       ((a) / (i))

/* Qq1 to Qq2. Only the selected branch evaluates a. */
#define FCONV(a, q1, q2) \
    (((q2) > (q1)) ? ((a) << ((q2) - (q1))) : ((a) >> ((q1) - (q2))))

/* Mixed formats: a in Qq1, b in Qq2, result in Qq3. */
#define FADDG(a, b, q1, q2, q3)  (FCONV(a, q1, q3) + FCONV(b, q2, q3))
#define FSUBG(a, b, q1, q2, q3)  (FCONV(a, q1, q3) - FCONV(b, q2, q3))
#define FMULG(a, b, q1, q2, q3)  FCONV((a) * (b), (q1) + (q2), q3)
#define FDIVG(a, b, q1, q2, q3)  (FCONV(a, q1, (q2) + (q3)) / (b))

/* Conversions to and from double (software floating point on this core). */
#define TOFIX(t, d, q)    ((t)((d) * (double)(1ULL << (q))))
#define TOFLT(a, q)       ((double)(a) / (double)(1ULL << (q)))

#endif /* !__ASSEMBLER__ */

#endif /* FIX_TYPES_H */
