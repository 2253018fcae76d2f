/* Entry for the simulated board: the loops are called by the bench. */
    .arm
    .text
    .global main
main:
    b       main
    .data
    .global store_buffer
    .balign 4
store_buffer: .space 1024
