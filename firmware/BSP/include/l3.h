/*
 * l3.h - L3 bus (write only) to the audio codec, bit-banged on PA9 (L3DATA),
 * PB4 (L3MODE) and PB5 (L3CLOCK).
 */
#ifndef L3_H
#define L3_H

#include "common_types.h"

/* mode argument of L3_putByte: the level driven on L3MODE */
#define L3_ADDR_MODE  0
#define L3_DATA_MODE  1

#ifdef __cplusplus
extern "C" {
#endif

void L3_init(void);
void L3_putByte(uint8 byte, uint8 mode);

#ifdef __cplusplus
}
#endif

#endif /* L3_H */
