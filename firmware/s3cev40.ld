/*
 * s3cev40.ld - memory layout of the firmware image on the S3CEV40.
 *
 * SDRAM from 0x0c100000: .text, .rodata, .data, .lcdbuffer (frame buffer,
 * 4-byte aligned), .bss.
 * On-chip SRAM from 0x10000000 (cache disabled, 8 KB): .sptext (the
 * sequencer-mixer routine), then .spdata.
 *
 * Every section is linked and loaded at the same address (VMA = LMA): the
 * loader writes each PT_LOAD segment at its address and zero-fills .bss;
 * nothing is copied at run time, and there is no start-up code: the loader
 * calls main.
 *
 * Calls between SDRAM and SRAM are out of bl range (+-32 MB); the linker
 * inserts long-branch veneers for them, so no -mlong-calls is needed.
 *
 * The image ends below the preloaded media (0x0c400000); the heap grows from
 * _image_end up to them.
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(main)

MEMORY
{
    SDRAM (rwx) : ORIGIN = 0x0c100000, LENGTH = 0x0c400000 - 0x0c100000
    SRAM  (rwx) : ORIGIN = 0x10000000, LENGTH = 8K
}

SECTIONS
{
    .text 0x0c100000 :
    {
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } > SDRAM

    .rodata :
    {
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        /* Static constructors and destructors are never run (no start-up
         * code); they are collected here only to be refused below. */
        __ctors_start__ = .;
        KEEP(*(.preinit_array .preinit_array.* .init_array .init_array.*))
        KEEP(*(.fini_array .fini_array.* .ctors .ctors.* .dtors .dtors.*))
        KEEP(*(.init .fini))
        __ctors_end__ = .;
    } > SDRAM

    .data :
    {
        *(.data .data.* .gnu.linkonce.d.*)
    } > SDRAM

    .lcdbuffer ALIGN(4) :
    {
        KEEP(*(.lcdbuffer .lcdbuffer.*))
    } > SDRAM

    .bss :
    {
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    } > SDRAM

    .sptext 0x10000000 :
    {
        KEEP(*(.sptext .sptext.*))
    } > SRAM

    .spdata :
    {
        KEEP(*(.spdata .spdata.*))
    } > SRAM

    /* Image description, printed by the start-up banner. Sizes count the
     * code and data in SRAM but not the frame buffer; the addresses describe
     * the SDRAM region alone. */
    _image_start = ABSOLUTE(ADDR(.text));
    _code_start  = ABSOLUTE(ADDR(.text));
    _code_end    = ABSOLUTE(ADDR(.text) + SIZEOF(.text));
    _code_size   = ABSOLUTE(SIZEOF(.text) + SIZEOF(.sptext));
    _data_start  = ABSOLUTE(ADDR(.rodata));
    _data_end    = ABSOLUTE(ADDR(.bss) + SIZEOF(.bss));
    _data_size   = ABSOLUTE(SIZEOF(.rodata) + SIZEOF(.data) + SIZEOF(.bss)
                            + SIZEOF(.spdata));
    _total_size  = ABSOLUTE(_code_size + _data_size);
    _image_end   = ABSOLUTE(_data_end);

    /* No unwinding (built without exceptions) and no start-up files. */
    /DISCARD/ :
    {
        *(.ARM.exidx .ARM.exidx.* .gnu.linkonce.armexidx.*)
        *(.ARM.extab .ARM.extab.* .gnu.linkonce.armextab.*)
        *(.eh_frame .eh_frame_hdr .gcc_except_table .gcc_except_table.*)
        *(.comment .note .note.*)
        *(.interp .dynamic .dynsym .dynstr .hash .gnu.hash)
    }
}

ASSERT(__ctors_end__ == __ctors_start__,
       "static constructors or destructors found: nothing would run them")
