// The control statements: blocks, compounds, IF with its conditions, and
// DUMP TO. Each runs its inner nodes through vrx_execute_statement.
//
// Invariants: a compound's volume bracket and its transaction are held
// while its inner statements run (top 0) and are closed or undone on every
// path, so a compound's changes are all kept or all rolled back; the DUMP
// TO file is open only while its statement runs and is closed on every
// path; the values made for a condition are freed when it is decided.
#ifndef CLIENT_STATEMENTS_RUN_VRX_CONTROL_H
#define CLIENT_STATEMENTS_RUN_VRX_CONTROL_H

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/run/vrx-interpreter.h"

int vrx_run_block(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top);
int vrx_run_compound(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node);
int vrx_run_conditional(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top);
int vrx_run_with_output_file(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top);
// 0 with *truth, or a negative failure (the operand type messages).
int vrx_eval_condition(char* err, VrxInterpreter* in, const VrxCondition* c, int* truth);

// The longest DUMP TO file name, terminator excluded.
constexpr int VRX_MAX_DUMP_NAME = 1023;

#endif
