/*
 * dma.h - bridge DMA channel 0 (BDMA0): clocking, register reset and its
 * interrupt handler.
 */
#ifndef DMA_H
#define DMA_H

#include "common_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void bdma0_init(void);
void bdma0_open(void (*isr)(void));
void bdma0_close(void);

#ifdef __cplusplus
}
#endif

#endif /* DMA_H */
