// Message buffers and the status convention of the engine files.
//
// Every operation that can fail takes a caller-owned message buffer first and
// returns an int: 0 success, 1 a normal negative answer (nothing found, end
// of a list), other positive values counts or sizes where an operation says
// so, negative values failure with one English line in the buffer. A
// negative result from a lower layer is passed up unchanged, its message
// kept.
#ifndef SYS_SY_MSG_H
#define SYS_SY_MSG_H

#include <stddef.h>

// The room every caller gives a message buffer. Messages are written with
// bounded formatting into at most this many bytes, NUL included.
#define SY_MSG_SIZE 1024

// Formats one message line into a caller's buffer of SY_MSG_SIZE bytes; a
// null buffer is allowed and ignored. Returns -1, so that a failing path can
// end with "return sy_msg(msg, ...);".
int sy_msg(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
