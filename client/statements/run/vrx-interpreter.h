// The interpreter: one statement of a text per call, from a saved position,
// dispatched by its code to its executor.
//
// Invariants: every call makes and frees its own parser, so nothing but
// what the caller keeps (position, continuation words, more flag, current
// volume, output) outlives it; a failed statement does not advance the
// position; the current volume changes only through a USE VOLUME of a
// usable volume whose name fits the kernel's 31 characters.
#ifndef CLIENT_STATEMENTS_RUN_VRX_INTERPRETER_H
#define CLIENT_STATEMENTS_RUN_VRX_INTERPRETER_H

#include <stdint.h>

#include "client/statements/parse/vrx-statement.h"
#include "client/statements/run/vrx-context.h"

// Room of the new-volume buffer, terminator included.
constexpr int VRX_VOLUME_BUFFER_SIZE = 64;

struct VrxPosition {
  int64_t offset = 0;
  int line = 1;
  int column = 0;
};

// Evaluates the statement of text (length bytes) at *position with the
// current volume; new_volume (VRX_VOLUME_BUFFER_SIZE bytes) receives the
// current volume after it, output its output. *end 1 (result 0) when only
// blanks and comments remain. On success *position is after the statement.
// remote 1: the text came over a remote link (the engine daemon's statement
// request), and so do all statements it runs on this thread meanwhile.
int vrx_evaluate_statement(char* err, const char* current_volume, const char* text, int64_t length, int* end,
                           int* more, VrxPosition* position, int* first_continuation, int* second_continuation,
                           char* reply_tag, char* new_volume, VrxOutput* output, int remote = 0);

// The dispatch of one parsed node; top 1 when it runs by itself.
struct VrxInterpreter {
  int more;
  int first_continuation;
  int second_continuation;
  const char* current_volume;
  char* new_volume;
  VrxOutput* output;
  int run_depth;  // RUN statements being carried out, one inside another
  int remote;     // the statement came over a remote link: no EXEC
};
// Empties the error buffer and the output, then runs the node by its code:
// "no volume selected." for a statement on tables without a current
// volume, "unknown VRX query %d." for the codes without an executor by
// design, "not supported in this version." for the executors still to
// come. A failure of a statement with a display name is traced on one line.
int vrx_execute_statement(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top);

struct T_VRX_PARSER;
// Every statement of the parser's source, each by itself (top 1), until the
// end (the last result; 0 when there was none) or the first failure.
int vrx_run_statements(char* err, VrxInterpreter* in, T_VRX_PARSER* p);

// The RUN statements one inside another that a script may hold.
constexpr int VRX_MAX_RUN_DEPTH = 16;
// RUN: the script file's statements; 0 with no output kept, or the first
// failure, whose message carries the script's name and the line and column
// where it stopped (a parse message has its own already).
int vrx_run_script_file(char* err, VrxInterpreter* in, const char* path);

#endif
