/*
 * common_types.h - fixed-width integer types and truth values.
 *
 * Plain char is an unsigned 8-bit character on this target (the build passes
 * -funsigned-char); strings are zero-terminated byte strings.
 *
 * Usable from C, C++ and preprocessed assembly: the assembler sees only the
 * numeric constants (TRUE, FALSE, ON, OFF), never the types.
 */
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

#define TRUE  1
#define FALSE 0
#define ON    1
#define OFF   0

#ifndef __ASSEMBLER__

typedef signed char        int8;
typedef signed short       int16;
typedef signed int         int32;
typedef unsigned char      uint8;
typedef unsigned short     uint16;
typedef unsigned int       uint32;
typedef unsigned long long uint64;

typedef unsigned char      boolean;

#ifndef NULL
#ifdef __cplusplus
#define NULL nullptr
#else
#define NULL ((void *)0)
#endif
#endif

#endif /* !__ASSEMBLER__ */

#endif /* COMMON_TYPES_H */
