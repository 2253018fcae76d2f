/*
 * system.cpp - system start-up: clocks, interrupt controller, handler slots,
 * I/O ports, console and banner; the dummy handlers and the fatal-error
 * report; a bump allocator over the free SDRAM; the idle request.
 */
#include "system.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "uart.h"

/* Linker-defined image description: only their addresses carry values. */
extern "C" char _total_size[], _code_size[], _code_start[], _code_end[];
extern "C" char _data_size[], _data_start[], _data_end[], _image_end[];

extern "C" {
uint32 mclk = CLKIN;
}

namespace {

uint32 clk_normal = CLKIN;
uint32 clk_slow = CLKIN;

const uint32 PLL_64MHZ = 0x38021;     /* main 56, pre 2, post 1 */
const uint32 CLKCON_ALL_ON = 0x7ff8;  /* bits 3..14 */
const uint32 CLKCON_IDLE = 1u << 2;
const uint32 FATAL_BLINK_STEPS = 100000;
const uint32 HEAP_LIMIT = 0x0c400000;  /* first byte of the preloaded media */

/* One pass of the port set-up: data before control, so that every pin that
 * becomes an output drives its preset level from the start. */
struct PortSetup {
    uint32 pcona, pconb, pconc, pupc, pcond, pupd, pcone, pupe, pconf, pupf, pcong, pupg, spucr, extint;
};

const PortSetup PORTS_PROVISIONAL = {
    0xfe, 0x14f, 0x55555555, 0xffffffff, 0x5555, 0xffffffff, 0x15555, 0xffffffff,
    0x2555, 0xffffffff, 0x5555, 0xffffffff, 7, 0x22222222};
const PortSetup PORTS_FINAL = {
    0xfe, 0x14f, 0x5ff555ff, 0x94fb, 0xaaaa, 0xff, 0x255a9, 0x1fb,
    0x251a, 0x74, 0xf5ff, 0x30, 7, 0x22000220};

void port_setup(const PortSetup &p)
{
    PDATA = 0xffffffff;
    PCONA = p.pcona;
    PDATB = 0xffffffff;
    PCONB = p.pconb;
    PDATC = 0xffffffff;
    PCONC = p.pconc;
    PUPC = p.pupc;
    PDATD = 0xffffffff;
    PCOND = p.pcond;
    PUPD = p.pupd;
    PDATE = 0xffffffff;
    PCONE = p.pcone;
    PUPE = p.pupe;
    PDATF = 0xffffffff;
    PCONF = p.pconf;
    PUPF = p.pupf;
    PDATG = 0xffffffff;
    PCONG = p.pcong;
    PUPG = p.pupg;
    SPUCR = p.spucr;
    EXTINT = p.extint;
}

/* A busy count the optimiser keeps: the counter lives in memory. */
void fatal_wait(void)
{
    volatile uint32 i = 0;
    while (i <= FATAL_BLINK_STEPS - 1)
        i = i + 1;
}

void puts_const(const char *s)
{
    uart0_puts(const_cast<char *>(s));
}

}  // namespace

/* File-local in use; C linkage keeps the symbol plain for the tools. */
extern "C" {

void port_init(void)
{
    port_setup(PORTS_PROVISIONAL);
    port_setup(PORTS_FINAL);
}

__attribute__((noreturn, noinline)) void fatalerror(char *msg)
{
    puts_const("\n\n*** ERROR FATAL: ");
    uart0_puts(msg);
    PCONB = 0x14f;  /* LED pins outputs, as port_init leaves them */
    for (;;) {
        SEGS = 0x70;
        PDATB = 0;      /* both LEDs on */
        fatal_wait();
        SEGS = 0xff;
        PDATB = 0x600;  /* both LEDs off */
        fatal_wait();
    }
}

}  // extern "C"

/* One dummy per handler slot, each a handler of its slot's kind. */
#define SYSTEM_DUMMY(name, kind)                                             \
    extern "C" __attribute__((interrupt(kind))) void isr_##name##_dummy(void) \
    {                                                                         \
        fatalerror(const_cast<char *>("ejecutando isr_" #name "_dummy"));     \
    }

SYSTEM_DUMMY(SWI, "SWI")
SYSTEM_DUMMY(UNDEF, "UNDEF")
SYSTEM_DUMMY(IRQ, "IRQ")
SYSTEM_DUMMY(FIQ, "FIQ")
SYSTEM_DUMMY(PABORT, "ABORT")
SYSTEM_DUMMY(DABORT, "ABORT")
SYSTEM_DUMMY(ADC, "IRQ")
SYSTEM_DUMMY(RTC, "IRQ")
SYSTEM_DUMMY(UTXD1, "IRQ")
SYSTEM_DUMMY(UTXD0, "IRQ")
SYSTEM_DUMMY(SIO, "IRQ")
SYSTEM_DUMMY(IIC, "IRQ")
SYSTEM_DUMMY(URXD1, "IRQ")
SYSTEM_DUMMY(URXD0, "IRQ")
SYSTEM_DUMMY(TIMER5, "IRQ")
SYSTEM_DUMMY(TIMER4, "IRQ")
SYSTEM_DUMMY(TIMER3, "IRQ")
SYSTEM_DUMMY(TIMER2, "IRQ")
SYSTEM_DUMMY(TIMER1, "IRQ")
SYSTEM_DUMMY(TIMER0, "IRQ")
SYSTEM_DUMMY(UERR01, "IRQ")
SYSTEM_DUMMY(WDT, "IRQ")
SYSTEM_DUMMY(BDMA1, "IRQ")
SYSTEM_DUMMY(BDMA0, "IRQ")
SYSTEM_DUMMY(ZDMA1, "IRQ")
SYSTEM_DUMMY(ZDMA0, "IRQ")
SYSTEM_DUMMY(TICK, "IRQ")
SYSTEM_DUMMY(PB, "IRQ")
SYSTEM_DUMMY(ETHERNET, "IRQ")
SYSTEM_DUMMY(TS, "IRQ")
SYSTEM_DUMMY(KEYPAD, "IRQ")
SYSTEM_DUMMY(USB, "IRQ")

extern "C" {

void install_dummy_isr(void)
{
    pISR_SWI = (uint32)isr_SWI_dummy;
    pISR_UNDEF = (uint32)isr_UNDEF_dummy;
    pISR_IRQ = (uint32)isr_IRQ_dummy;
    pISR_FIQ = (uint32)isr_FIQ_dummy;
    pISR_PABORT = (uint32)isr_PABORT_dummy;
    pISR_DABORT = (uint32)isr_DABORT_dummy;
    pISR_ADC = (uint32)isr_ADC_dummy;
    pISR_RTC = (uint32)isr_RTC_dummy;
    pISR_UTXD1 = (uint32)isr_UTXD1_dummy;
    pISR_UTXD0 = (uint32)isr_UTXD0_dummy;
    pISR_SIO = (uint32)isr_SIO_dummy;
    pISR_IIC = (uint32)isr_IIC_dummy;
    pISR_URXD1 = (uint32)isr_URXD1_dummy;
    pISR_URXD0 = (uint32)isr_URXD0_dummy;
    pISR_TIMER5 = (uint32)isr_TIMER5_dummy;
    pISR_TIMER4 = (uint32)isr_TIMER4_dummy;
    pISR_TIMER3 = (uint32)isr_TIMER3_dummy;
    pISR_TIMER2 = (uint32)isr_TIMER2_dummy;
    pISR_TIMER1 = (uint32)isr_TIMER1_dummy;
    pISR_TIMER0 = (uint32)isr_TIMER0_dummy;
    pISR_UERR01 = (uint32)isr_UERR01_dummy;
    pISR_WDT = (uint32)isr_WDT_dummy;
    pISR_BDMA1 = (uint32)isr_BDMA1_dummy;
    pISR_BDMA0 = (uint32)isr_BDMA0_dummy;
    pISR_ZDMA1 = (uint32)isr_ZDMA1_dummy;
    pISR_ZDMA0 = (uint32)isr_ZDMA0_dummy;
    pISR_TICK = (uint32)isr_TICK_dummy;
    pISR_PB = (uint32)isr_PB_dummy;
    pISR_ETHERNET = (uint32)isr_ETHERNET_dummy;
    pISR_TS = (uint32)isr_TS_dummy;
    pISR_KEYPAD = (uint32)isr_KEYPAD_dummy;
    pISR_USB = (uint32)isr_USB_dummy;
}

void show_sys_info(void)
{
    const uint32 total = (uint32)_total_size;
    const uint32 code = (uint32)_code_size;
    const uint32 data = (uint32)_data_size;

    puts_const("*******************************************\n");
    puts_const("\nQuelp Firmware 0.01");
    puts_const("\nBSP S3CEV40 del proyecto Zorvel, 2026\n");
    puts_const("\nCompilado: " __DATE__ " (" __TIME__ ")");
    puts_const("\n- Compilador ......... GCC " __VERSION__);
    puts_const("\n- Plataforma ......... Embest S3CEV40");
    puts_const("\n- CPU ................ " CPU " (ARM7TDMI)");
    puts_const("\n- Memoria ROM ........ ");
    uart0_putint(ROM_SIZE / 1048576);
    puts_const(" MB");
    puts_const("\n- Memoria RAM ........ ");
    uart0_putint(RAM_SIZE / 1048576);
    puts_const(" MB");
    puts_const("\n- Memoria Cache ...... desactivada");
    puts_const("\n- Reloj .............. ");
    uart0_putint(mclk / 1000000);
    puts_const(" MHz\n");
    puts_const("\nMemoria total usada: ");
    uart0_putint(total / 1024);
    puts_const("KB (");
    uart0_putint(total);
    puts_const(" B, ");
    uart0_putint(total * 100 / RAM_SIZE);
    puts_const("%)");
    puts_const("\n- Programa ........... ");
    uart0_putint(code / 1024);
    puts_const("KB (");
    uart0_putint(code);
    puts_const(" B)");
    puts_const("\n    Dir. de inicio ... 0x");
    uart0_puthex((uint32)_code_start);
    puts_const("\n    Dir. de fin ...... 0x");
    uart0_puthex((uint32)_code_end - 1);
    puts_const("\n- Datos globales ..... ");
    uart0_putint(data / 1024);
    puts_const("KB (");
    uart0_putint(data);
    puts_const(" B)");
    puts_const("\n    Dir. de inicio ... 0x");
    uart0_puthex((uint32)_data_start);
    puts_const("\n    Dir. de fin ...... 0x");
    uart0_puthex((uint32)_data_end - 1);
    puts_const("\n*******************************************\n");
}

void sys_init(void)
{
    WTCON = 0;                 /* watchdog off */
    INTMSK = 0xffffffff;       /* every source masked, global included */
    LOCKTIME = 0xfff;          /* PLL lock: 4095 input-clock cycles */
    PLLCON = PLL_64MHZ;
    clk_normal = 64000000;
    CLKSLOW = 8;               /* slow divider 8, slow mode off, PLL on */
    clk_slow = 500000;
    CLKCON = CLKCON_ALL_ON;
    mclk = clk_normal;
    SBUSCON = 0x8000001b;      /* fixed bus-master priorities */
    SYSCFG = 0;                /* cache off: 8 KB of on-chip SRAM */
    I_PMST = 0x1f1b;
    I_PSLV = 0x1b1b1b1b;
    INTMOD = 0;                /* every source an IRQ */
    install_dummy_isr();
    EXTINTPND = 0xffffffff;
    I_ISPC = 0xffffffff;
    INTCON = 1;                /* vectored IRQ on, FIQ off at the controller */
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    uart0_init();
    show_sys_info();
}

void *getmem(uint32 nbytes)
{
    static char *heap_base = _image_end;
    uint32 p = ((uint32)heap_base + 3) & ~3u;
    /* The preloaded media begin at HEAP_LIMIT: a block that would reach
     * them is refused (NULL) and the heap stays as it was. */
    if (p > HEAP_LIMIT || nbytes > HEAP_LIMIT - p)
        return NULL;
    heap_base = (char *)(p + nbytes);
    return (void *)p;
}

void sleep(void)
{
    CLKCON |= CLKCON_IDLE;
}

}  // extern "C"
