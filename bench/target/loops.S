/* The two loops the CPU-engine comparison runs, identical under our board
 * and under qemu-arm: a busy loop (2 instructions per iteration) and a store
 * loop (4 instructions, one word store per iteration). */
    .arm
    .text
    .global busy_loop, store_loop
busy_loop:                      @ busy_loop(n)
    subs    r0, r0, #1
    bne     busy_loop
    bx      lr
store_loop:                     @ store_loop(n, buffer): 1 KB ring of stores
    mov     r2, #0
1:  str     r0, [r1, r2]
    add     r2, r2, #4
    and     r2, r2, #0x3fc
    subs    r0, r0, #1
    bne     1b
    bx      lr
