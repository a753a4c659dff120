// Message buffers and the status convention of the engine files.
//
// Every operation that can fail takes a caller-owned message buffer first and
// returns an int:
//    0  success
//    1  a normal negative answer (nothing found, no room here, not possible
//       in place, end of a list); no message
//   >1  a count, size, descriptor, slot or length where an operation says so
//   -1  failure, one English line in the buffer
//   -2  a fixed-size queue is full
//   -8  insufficient memory; no message, the caller writes its own text
//  -10  no free slot within the allowed wait, or the remote side did not
//       answer within the time-out
//  -11  more thread arguments than a slot holds
//  -16  a host name was not found
// Callers test for failure with "< 0" and pass a negative result from a lower
// layer up unchanged, its message kept. Texts that must be told apart end
// with a site code such as "(C3728)".
#ifndef SYS_SY_MSG_H
#define SYS_SY_MSG_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

// The results above by name. Code written from now on, and every file a
// change touches, returns these rather than the bare numbers.
#define TS_OK 0
#define TS_NOT_FOUND 1
#define TS_FAILED (-1)
#define TS_QUEUE_FULL (-2)
#define TS_NO_MEMORY (-8)
#define TS_TIMED_OUT (-10)
#define TS_TOO_MANY_ARGUMENTS (-11)
#define TS_HOST_NOT_FOUND (-16)

// The room every caller gives a message buffer. Messages are written with
// bounded formatting into at most this many bytes, NUL included.
#define SY_MSG_SIZE 1024

// The size of the per-thread message buffer behind sy_set_message,
// sy_message_text and sy_last_error_text.
#define SY_STATIC_MSG_SIZE 256

// The longest system error text that sy_last_error_text keeps.
#define SY_ERROR_TEXT_MAX 254

// Formats one message line into a caller's buffer of SY_MSG_SIZE bytes; a
// null buffer is allowed and ignored. Returns -1, so that a failing path can
// end with "return sy_msg(msg, ...);".
int sy_msg(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into the calling thread's own message buffer (SY_STATIC_MSG_SIZE
// bytes, cut if longer); returns the number of characters stored. Each thread
// has its own buffer, so a text stays until the same thread writes it again.
int sy_set_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the calling thread's message buffer to an open stream.
void sy_print_message(FILE* stream);

// The calling thread's message buffer; owned by the library, valid until the
// thread's next sy_set_message or sy_last_error_text.
const char* sy_message_text(void);

// "<symbolic name> <description>" of a C run-time error number, such as
// "ENOENT No such file or directory" for ENOENT; the empty text for 0 and
// for numbers outside the table. The text is constant.
const char* sy_errno_name(int error);

// The system's text for the calling thread's last error (errno), cut to its
// first SY_ERROR_TEXT_MAX characters, in the thread's message buffer; the
// empty text when the system has no text for the number.
const char* sy_last_error_text(void);

// Stores a system text as sy_last_error_text does (cut to
// SY_ERROR_TEXT_MAX characters) and returns the thread's message buffer.
const char* sy_store_error_text(const char* text);

// Console interrupts. A signal handler may do almost nothing safely, so the
// interrupt only raises a process-wide flag; the loop that the user wants to
// stop polls it with sy_interrupt_take and unwinds by its normal returns.
// sy_jump_back and sy_jump_back2 raise the flag and return; both are safe to
// call from a signal handler.
void sy_jump_back(void);
void sy_jump_back2(void);

// A handler for sigaction/signal that raises the interrupt flag.
void sy_interrupt_handler(int signal_number);

// 1 when an interrupt is pending, else 0; leaves the flag as it is.
int sy_interrupt_pending(void);

// 1 when an interrupt was pending, clearing it; else 0.
int sy_interrupt_take(void);

// The lowest descriptor of a run of ten consecutive free descriptors, found
// by duplicating standard input; -10 when standard input cannot be
// duplicated. Every probe descriptor is closed again.
int sy_free_handle_probe(void);

// The exception that sy_fault_inject throws.
class _SYS_exception {};

// Fault-injection point: throws _SYS_exception when the C run time's next
// pseudo-random number is divisible by 5, else returns.
void sy_fault_inject(void);

// Sets *running to 1 when a process with this id exists (also when it belongs
// to another user), else 0; ids below 1 never name a single process and give
// 0. Returns 0; -1 with a message when the system cannot tell.
int sy_process_exists(char* msg, pid_t pid, int* running);

#endif
