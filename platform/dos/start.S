// The DOS player's start-up, its MZ header and its interrupt handlers.
//
// DOS starts the program with CS = SS = DS = ES = the program segment prefix
// (the header's CS and SS of -10h point back from the load module to the
// PSP, dos.ld), so every segment register holds the one segment that contains
// the PSP, code, data and stack. The start-up checks for a 386 in real mode,
// gives ESP its upper half, clears the uninitialised data, lifts the 64 KB
// limit of DS, ES, FS and GS ("unreal mode") and calls the player.
        .code16

// ---- The MZ header (not loaded: DOS reads it and loads what follows) ----
        .section .mzheader,"a"
        .ascii "MZ"
        .word __file_last_page          // bytes in the last 512-byte page
        .word __file_pages              // 512-byte pages, header included
        .word 0                         // relocation entries: none
        .word 2                         // header size in paragraphs
        .word __extra_paragraphs        // uninitialised data and stack
        .word 0xFFFF                    // as much as DOS has; RunTimeStart shrinks it
        .word 0xFFF0                    // SS: the PSP
        .word __stack_top               // SP
        .word 0                         // checksum
        .word _start                    // IP
        .word 0xFFF0                    // CS: the PSP
        .word 0x1C                      // relocation table offset
        .word 0                         // overlay number
        .ascii "TLX\0"

// ---- Entry ----
        .section .text.start,"ax"
        .globl _start
_start:
        cld
        // An 8086 keeps FLAGS bits 12..15 set; a 286 in real mode keeps them
        // clear. Only a 386 or later lets a program change both ways. Only
        // 8086 instructions until this is known.
        pushfw
        popw %cx
        movw %cx, %ax
        andw $0x0FFF, %ax
        pushw %ax
        popfw
        pushfw
        popw %ax
        andw $0xF000, %ax
        cmpw $0xF000, %ax
        je .Lnot386
        movw %cx, %ax
        orw $0xF000, %ax
        pushw %ax
        popfw
        pushfw
        popw %ax
        pushw %cx
        popfw
        testw $0xF000, %ax
        jz .Lnot386

        // Protection enabled while DOS runs: virtual-8086 mode under a
        // memory manager or Windows, where the segment limits cannot be
        // lifted.
        smsw %ax
        testb $1, %al
        jnz .Lv86

        // The VGA BIOS answers function 1Ah with 1Ah in AL.
        movw $0x1A00, %ax
        int $0x10
        cmpb $0x1A, %al
        jne .Lnovga

        cli
        movl $__stack_top, %esp
        sti
        xorl %ebp, %ebp

        // Clear the uninitialised data.
        movw $__bss_start, %di
        movw $__bss_end, %cx
        subw %di, %cx
        xorb %al, %al
        rep stosb

        call EnterUnrealMode
        calll _Z10PlayerMainv
        // PlayerMain never returns.
        movw $0x4CFF, %ax
        int $0x21

.Lnot386:
        movw $MessageNo386, %dx
        jmp .Lrefuse
.Lv86:
        movw $MessageV86, %dx
        jmp .Lrefuse
.Lnovga:
        movw $MessageNoVga, %dx
.Lrefuse:
        movb $0x09, %ah
        int $0x21
        movw $0x4C00 + 251, %ax
        int $0x21

// Loads DS, ES, FS and GS once in protected mode with a data descriptor of
// base 0 and limit 4 GiB, and goes back to real mode at once. The processor
// keeps the limit in the segment registers' hidden part, while real-mode
// loads set only the base: 32-bit offsets then reach all memory.
EnterUnrealMode:
        cli
        xorl %eax, %eax
        movw %cs, %ax
        shll $4, %eax
        movl %eax, DosImageBase
        addl $Gdt, %eax
        movl %eax, GdtRegister + 2
        lgdtl GdtRegister
        movl %cr0, %eax
        orb $1, %al
        movl %eax, %cr0
        jmp 1f
1:      movw $8, %bx
        movw %bx, %ds
        movw %bx, %es
        movw %bx, %fs
        movw %bx, %gs
        andb $0xFE, %al
        movl %eax, %cr0
        jmp 2f
2:      movw %cs, %bx
        movw %bx, %ds
        movw %bx, %es
        xorw %bx, %bx
        movw %bx, %fs
        movw %bx, %gs
        sti
        ret

// ---- Interrupt handlers (installed by the run-time start and the console) ----

// INT 1Bh, called by the BIOS keyboard handler on Ctrl-Break after it has
// emptied the queue; the BIOS then queues a keystroke of two zero codes. The
// console acts on the noted break at its next key read or line.
        .globl DosBreakHandler
DosBreakHandler:
        movb $1, %cs:DosBreakNoted
        iret

// INT 23h, called by DOS when it meets a Ctrl-C during one of its services:
// the program ends with exit code 255 and no message.
        .globl DosControlCHandler
DosControlCHandler:
        movw %cs, %ax
        movw %ax, %ds
        movw %ax, %es
        movzwl %sp, %esp
        pushl $255
        calll DosExit

// INT 24h, called by DOS on a disk hardware error: the number (DI's low byte)
// is noted and DOS told to fail the call, which then reports 150 + number
// instead of showing its "Abort, Retry, Fail" prompt.
        .globl DosCriticalErrorHandler
DosCriticalErrorHandler:
        pushw %ax
        movw %di, %ax
        incb %al
        movb %al, %cs:DosCriticalError
        popw %ax
        movb $3, %al
        iret

// ---- Data ----
        .section .data.start,"aw"
        .p2align 3
Gdt:
        .quad 0
        // Data, base 0, limit FFFFFh pages (4 GiB), present, writable,
        // 16-bit.
        .word 0xFFFF, 0x0000
        .byte 0x00, 0x92, 0x8F, 0x00
GdtRegister:
        .word 15
        .long 0

        .section .rodata.start,"a"
MessageNo386:
        .ascii "TALONIX needs a 386 or later.\r\n$"
MessageV86:
        .ascii "TALONIX cannot run in virtual-8086 mode (EMM386, QEMM, Windows): start it from plain DOS.\r\n$"
MessageNoVga:
        .ascii "TALONIX needs a VGA.\r\n$"
