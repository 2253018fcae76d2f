/* fault_watchdog.S - main spins without stopping the watchdog, which runs
 * from reset and resets the board when it reaches 0. */
    .syntax unified
    .arm
    .text
    .global main
    .type   main, %function
main:
1:  b       1b
    .size   main, . - main
