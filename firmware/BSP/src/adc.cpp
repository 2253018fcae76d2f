/*
 * adc.cpp - 10-bit A/D converter, polled. A sample is the average of five
 * conversions taken after a 10 ms settling wait.
 */
#include "adc.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define ADCCON_START    0x01
#define ADCCON_SLEEP    0x20
#define ADCCON_FLAG     0x40      /* conversion ended (read only) */
#define ADCCON_CH_SHIFT 2
#define ADC_CH_MASK     0x7
#define ADCDAT_MASK     0x3ff
#define ADC_PRESCALER   0x13
#define ADC_SETTLE_MS   10
#define ADC_CONVERSIONS 5

static uint8 state;

void adc_init(void)
{
    CLKCON |= 0x1080;             /* ADC and BDMA clocks */
    ADCPSR = ADC_PRESCALER;
    adc_off();
}

void adc_on(void)
{
    power_on(ADC);
    ADCCON &= ~ADCCON_SLEEP;
    sw_delay_ms(ADC_SETTLE_MS);
    state = ON;
}

void adc_off(void)
{
    ADCCON |= ADCCON_SLEEP;
    power_off(ADC);
    state = OFF;
}

uint8 adc_status(void)
{
    return state;
}

uint16 adc_getSample(uint8 ch)
{
    /* With its clock gated the converter never starts a conversion:
     * answer 0 instead of polling forever. */
    if (!power_status(ADC))
        return 0;
    /* Only the three select bits: a larger channel must not reach the
     * sleep bit or above. */
    ADCCON = (ch & ADC_CH_MASK) << ADCCON_CH_SHIFT;
    sw_delay_ms(ADC_SETTLE_MS);

    uint32 sum = 0;
    for (int i = 0; i < ADC_CONVERSIONS; i++) {
        ADCCON |= ADCCON_START;
        while (ADCCON & ADCCON_START)      /* conversion started */
            ;
        while (!(ADCCON & ADCCON_FLAG))    /* conversion ended */
            ;
        sum += ADCDAT & ADCDAT_MASK;
    }
    return (uint16)(sum / ADC_CONVERSIONS);
}

void adc_open(void (*isr)(void))
{
    pISR_ADC = (uint32)isr;
    I_ISPC = BIT_ADC;
    INTMSK &= ~(BIT_GLOBAL | BIT_ADC);
}

void adc_close(void)
{
    INTMSK |= BIT_ADC;
    pISR_ADC = (uint32)isr_ADC_dummy;
}
