// The MYSQL watcher: what vrx059.mod (program mode) and vrx058.mod (agent
// mode) do for each command.
//
// The watcher keeps its state in the source database itself, in two
// tables and in triggers; the source tables are never altered:
//
//   tqv_watch_def   one row an outside table X (the gateway's table):
//                   the engine table, the key mappings, the view groups
//                   and the gateway's fields, as NOTIFY gave them
//   tqv_watch_log   one row a change: a sequence number, X, the kind
//                   (I, U, D) and the key's values, each hexadecimal
//                   ("-" for NULL), joined by ","
//   tqv_<x>_<s>_i, _u, _d   AFTER INSERT, UPDATE and DELETE triggers on
//                   the key mappings' table S, logging every change for
//                   X (an update that changes the key logs a delete of the
//                   old key and an insert of the new; with view groups for
//                   S, an update logs only when one of their columns
//                   changed). x and s are hashes of X and S.
//
// CREATE makes the tables; NOTIFY stores X's definition and makes its
// triggers; UNNOTIFY drops triggers (of the closing text's X, or all),
// RESTART makes them again; COUNT counts X's logged changes; step 1 writes
// up to LIMIT of them, each row read again from X by its key (the SELECT
// text an added condition; a row that is gone, or that the condition
// leaves out, becomes a delete) into the step file; step 2 applies them to
// the engine (gw-apply.h); step 3 removes from the log exactly the changes
// below the step file's mark; IMPORT runs the three over a private step
// file; DROP removes every tqv_ trigger and both tables.
//
// All key mappings of one X come from one table S, whose key columns X
// has too (the rows are read from X by them).
#ifndef MODULES_GATEWAY_MYSQL_MY_WATCH_H
#define MODULES_GATEWAY_MYSQL_MY_WATCH_H

#include <string>

#include "modules/gateway-common/gw-vectors.h"

class GwLog;

// Runs one command; the answer text in answer. true: success.
bool my_watch_run(const GwWatcherCall& call, const std::string& client, GwLog* log, std::string* answer);

#endif
