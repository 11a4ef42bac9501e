/* The MAX32690 firmware image. Flash: 3 MiB at 0x10000000, of which the image may use
   everything below the last eleven 16 KiB pages (the drive at 0x102E0000-0x10300000 and
   the three pages of its rewrite journal at 0x102D4000-0x102E0000 stay the drive's). SRAM: 1 MiB at 0x20000000 laid out as on the simulated
   board: static data at the bottom (at most 33,980 bytes), the saved word at 0x200084BC
   (never cleared at start-up), the port heap 0x200084C0-0x200F9C00 and the firmware
   stack in the top 25,600 bytes. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x10000000, LENGTH = 0x002D4000
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 0x000084BC
}

_saved_word = 0x200084BC;
_port_heap_start = 0x200084C0;
_port_heap_end = 0x200F9C00;
_sstack = 0x200F9C00;
_estack = 0x20100000;
ENTRY(Reset_Handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    /* The vector table the firmware installs handlers in (VTOR needs 1024-byte alignment
       for 136 entries). */
    .ram_vectors (NOLOAD) :
    {
        . = ALIGN(1024);
        *(.ram_vectors)
    } > RAM

    .data :
    {
        . = ALIGN(4);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _sbss = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    _image_end = LOADADDR(.data) + SIZEOF(.data);
    ASSERT(_ebss <= _saved_word, "static data overlaps the saved word")

    /DISCARD/ : { *(.ARM.attributes) }
}
