/* The DOS player's image: an MZ executable laid out like a .COM program.
   DOS puts the load module right after the program segment prefix (PSP); the
   header's CS and SS are -10h, so that CS, DS, ES and SS all hold the PSP's
   segment and the load module starts at offset 100h. One 64 KB segment holds
   the PSP, code, data, uninitialised data and the stack; a pointer is an
   offset from the PSP (see platform/dos/dos_pc.h). The header itself is not
   loaded: start.S emits it from the symbols defined here. */
ENTRY(_start)

STACK_SIZE = 0x2000;
HEADER_SIZE = 32;

SECTIONS
{
  .mzheader 0x100 - HEADER_SIZE : { KEEP(*(.mzheader)) }

  .text 0x100 : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_top = . + STACK_SIZE;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }

  /* Header fields: the file holds the header and the load module. */
  __file_size = HEADER_SIZE + __image_end - 0x100;
  __file_last_page = __file_size % 512;
  __file_pages = (__file_size + 511) / 512;
  __extra_paragraphs = (__stack_top - __image_end + 15) / 16;
  __program_paragraphs = __stack_top / 16;
}

ASSERT(__stack_top <= 0xFFF0, "the player's code, data and stack exceed one 64 KB segment")
ASSERT(__file_size <= 16000, "the player's image exceeds the 16000 bytes of a root file's player part")
