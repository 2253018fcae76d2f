/*
 * common_conf.h - build-time configuration of the drivers.
 *
 * Every device is read by busy polling: no driver keeps a software FIFO of
 * the sizes given here. Usable from C++ and preprocessed assembly.
 */
#ifndef COMMON_CONF_H
#define COMMON_CONF_H

/* I/O methods */
#define POOLING             1    /* busy polling */
#define INTERRUPT           2    /* interrupt driven */
#define DMA                 3

#define UART0_BAUD_RATE     115200
#define UART0_IO_METHOD     POOLING
#define UART0_FIFO_SIZE     256

#define KEYPAD_IO_METHOD    POOLING
#define KEYPAD_FIFO_SIZE    256

#define TS_IO_METHOD        POOLING
#define TS_FIFO_SIZE        256

#define ADC_IO_METHOD       POOLING
#define ADC_FIFO_SIZE       256

#define IIC_BAUD_RATE       250000    /* no IIC driver in this firmware */

#endif /* COMMON_CONF_H */
