/* idle_main.S - main of the tick test image: one branch to itself, the
 * foreground that the timer-0 interrupts interrupt. */
    .syntax unified
    .arm
    .text
    .global main
    .type   main, %function
main:
    b       main
    .size   main, . - main
