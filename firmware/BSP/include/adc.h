/*
 * adc.h - 10-bit A/D converter: channels and the ADC driver's operations
 * (polled; a sample is the average of five conversions).
 */
#ifndef ADC_H
#define ADC_H

#include "common_types.h"

#define ADC_AIN0  0
#define ADC_AIN1  1
#define ADC_AIN2  2
#define ADC_AIN3  3
#define ADC_AIN4  4
#define ADC_AIN5  5
#define ADC_AIN6  6
#define ADC_AIN7  7

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif

void adc_init(void);
void adc_on(void);
void adc_off(void);
uint8 adc_status(void);
uint16 adc_getSample(uint8 ch);
void adc_open(void (*isr)(void));
void adc_close(void);

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif /* ADC_H */
