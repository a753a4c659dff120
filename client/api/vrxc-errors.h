// Error buffers and failure lines of the client interface.
//
// Every buffer this library writes into holds VRXC_ERROR_BUFFER_SIZE bytes
// (the callers' contract); every write is bounded to that room, so a longer
// text is cut to 255 characters and its terminator. The engine writes
// messages of up to SY_MSG_SIZE bytes, so it is never given a caller's
// buffer: the in-process operations hand it a private buffer and copy the
// text back through vrxc_copy_message.
#ifndef CLIENT_API_VRXC_ERRORS_H
#define CLIENT_API_VRXC_ERRORS_H

#include "client/hwzm.h"

// The process-wide buffer for callers that give none and sessions without a
// bound buffer. Shared by all of them: a caller that needs its messages
// binds its own.
char* vrxc_default_error_buffer(void);

// err, or the default buffer when err is null.
char* vrxc_error_buffer(char* err);

// Formats one message into err (null: nothing), cut to the room. -1.
int vrxc_set_message(char* err, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies text into err (null: nothing), cut to the room.
void vrxc_copy_message(char* err, const char* text);

// Puts "<api> " in front of the text in err, the whole cut to 127
// characters (the start's failure form).
void vrxc_prefix_error(char* err, const char* api);

// Writes "<api> <text>\n" to the engine's trace file with a time stamp.
void vrxc_log_error(const T_VRXC_LINK* link, const char* text, const char* api);

// The answer of the operations that only a local link offers: a message
// and -1.
int vrxc_remote_unsupported(char* err);

#endif
