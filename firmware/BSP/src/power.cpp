/*
 * power.cpp - peripheral clock gating through CLKCON. CLKCON is the only
 * record of which clocks are on; every change is one read-modify-write.
 */
#include "power.h"

#include "s3c44b0x.h"

namespace {

const uint32 BDMA_BIT = 1u << BDMA;
const uint32 GPIO_BIT = 1u << GPIO;
/* The devices whose clock needs the BDMA clock: TIMER, SIO, LCD, UART0,
 * UART1, GPIO, RTC, ADC, IIC, IIS. */
const uint32 BDMA_USERS = 0x7f68;
const uint8 LAST_DEVICE = IIS;

/* Clocks a device needs besides its own. */
uint32 power_dependencies(uint8 device)
{
    switch (device) {
    case GPIO:
    case RTC:
        return BDMA_BIT;
    case ZDMA:
    case BDMA:
        return 0;
    default:
        return BDMA_BIT | GPIO_BIT;
    }
}

bool power_is_device(uint8 device)
{
    return device >= TIMER && device <= LAST_DEVICE;
}

}  // namespace

extern "C" void power_on(uint8 device)
{
    if (!power_is_device(device))
        return;
    CLKCON |= (1u << device) | power_dependencies(device);
}

extern "C" void power_off(uint8 device)
{
    if (!power_is_device(device))
        return;
    CLKCON &= ~(1u << device);
    if (device == ZDMA || device == BDMA)
        return;
    /* BDMA's clock goes once the last device that needs it is off. */
    if ((CLKCON & BDMA_USERS) == 0)
        CLKCON &= ~BDMA_BIT;
}

extern "C" uint8 power_status(uint8 device)
{
    /* No range check is needed; a number past bit 31 names no clock. */
    return device < 32 ? (CLKCON >> device) & 1 : 0;
}
