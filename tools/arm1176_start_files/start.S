/*
 * The start of the project's 32-bit ARM programs (dht-read), in place of the
 * cross toolchain's start files: Debian's armhf ones are ARMv7 Thumb-2 code
 * (its _start begins with mov.w), which an ARM1176 (Pi 1, Zero, Zero W, CM1)
 * cannot execute, so the program would die with SIGILL before main. This is
 * ARM code that the ARM1176 runs, assembled with the program's own flags.
 *
 * The kernel enters _start with argc at the stack pointer, argv and the
 * environment above it, and the dynamic loader's destructor in r0. glibc's
 * __libc_start_main (main, argc, argv, init, fini, rtld_fini, stack_end)
 * does the rest: it runs init, then main, then exit with main's result.
 */
	.syntax unified
	.arm

	/* The version every glibc of the ARM EABI has (2.4): it calls the init
	 * function it is given. The newer default version (2.34) finds the
	 * constructors itself, but a program bound to it does not start on
	 * glibc 2.31 (Raspberry Pi OS 11); 2.34 and later keep this one. */
	.symver __libc_start_main, __libc_start_main@GLIBC_2.4

	.text
	.align 2
	.global _start
	.type _start, %function
_start:
	.fnstart
	.cantunwind
	/* The outermost frame: no frame pointer, no return address. */
	mov fp, #0
	mov lr, #0
	pop {r1}		@ argc
	mov r2, sp		@ argv
	push {r2}		@ stack_end
	push {r0}		@ rtld_fini, the dynamic loader's
	mov ip, #0
	push {ip}		@ fini: none; at exit the loader runs the destructors
	/* The program is position independent: main and the init function
	 * by their distance from here. */
	ldr r0, .Lmain_offset
.Lmain_base:
	add r0, pc, r0
	ldr r3, .Linit_offset
.Linit_base:
	add r3, pc, r3
	bl __libc_start_main
	/* It does not return. */
	bl abort
	.align 2
	/* In ARM state pc reads as the instruction's address plus 8. */
.Lmain_offset:
	.word main - (.Lmain_base + 8)
.Linit_offset:
	.word dht_run_constructors - (.Linit_base + 8)
	.fnend
	.size _start, . - _start

	/* _init and _fini, as crti.o and crtn.o give them: the dynamic
	 * section names them (DT_INIT, DT_FINI). Nothing of the program puts
	 * code in .init or .fini (its constructors and destructors are in
	 * .init_array and .fini_array), so each is a whole function here. */
	.section .init, "ax", %progbits
	.align 2
	.global _init
	.type _init, %function
_init:
	bx lr
	.size _init, . - _init

	.section .fini, "ax", %progbits
	.align 2
	.global _fini
	.type _fini, %function
_fini:
	bx lr
	.size _fini, . - _fini

	.section .note.GNU-stack, "", %progbits
