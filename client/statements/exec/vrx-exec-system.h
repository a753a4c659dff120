// The system statements: RECONFIGURE, SHOW CONF, EXTRACT FEATURES and EXEC.
//
// EXEC runs a program as the engine's user, so it is off unless the engine
// configuration says ALLOW_EXEC_STATEMENT = YES (which no RECONFIGURE can
// change), and always refused for statements that came over a remote link.
// The command is never handed to a shell: its text is split into words
// (blanks separate them; '...' and "..." group, quotes removed; no other
// escapes), the first word is the program, looked up in PATH, and the rest
// its arguments. A word ">" followed by a file name sends the program's
// standard output into that file, made with O_CREAT | O_TRUNC | O_NOFOLLOW
// (mode 0600); otherwise it is read through a pipe into the statement's
// output, at most VRX_EXEC_OUTPUT_MAX bytes. No temporary file is made.
//
// Invariants: the program gets /dev/null as its standard input, only the
// descriptors 0, 1 and 2, default signal actions and an empty signal
// mask; the statement returns only after the program ended and was
// reaped.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_SYSTEM_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_SYSTEM_H

#include <string>
#include <vector>

#include "client/statements/run/vrx-context.h"

// The longest command text EXEC takes (the design's line buffer).
constexpr int VRX_EXEC_COMMAND_MAX = 1023;
// The most output bytes EXEC keeps; past them the pipe is closed.
constexpr int VRX_EXEC_OUTPUT_MAX = 1048576;

// RECONFIGURE: the kernel applies the text's settings; on success the
// daemon's scheduler is woken. 0 or the kernel's failure.
int vrx_exec_reconfigure(char* err, const char* text);
// SHOW CONF and EXTRACT FEATURES: nothing to do. 0, no output, no message.
int vrx_exec_show_conf(char* err, int variant, VrxOutput* out);
int vrx_exec_extract_features(char* err);
// PING host:port [LIMIT ms]: one request of opcode 7035 to the engine
// daemon on its own connection (an empty host is 127.0.0.1; no limit the
// peer wait); the daemon's code and message, or the connection's failure.
int vrx_exec_ping(char* err, const char* host, int port, int limit_ms);

// The words of a command and the file after a word ">" ("" when none).
// -1 with "unbalanced quote in command.", "file name expected after '>'.",
// "only one '>' allowed in a command." or "command expected.".
int vrx_split_command(char* err, const char* command, std::vector<std::string>* words, std::string* output_file);

// EXEC: 0 when the program exited with 0; its exit status (positive, a
// success for the interpreter, with "command exited with status %d.")
// otherwise, or 128 + the signal that ended it ("command ended by signal
// %d."). remote 1: refused. The output holds what the program printed
// (nothing with ">"); output cut at the bound adds "output cut at %d
// bytes." to the message.
int vrx_exec_os_command(char* err, const char* command, int remote, VrxOutput* out);

#endif
