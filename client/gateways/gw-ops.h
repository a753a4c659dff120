// The operations of a gateway family that the statements reach, each
// with the family's values from its descriptor: the watcher commands, the
// notification, the import through a watcher and its count. The IMPORT
// RECORDS operations are gw_import_from_source (gw-programs.h) and
// gw_notes_import_records (NOTES).
//
// Invariants: none holds a bracket, and so a transaction, across an
// exchange with an agent or a program run; each reads what it needs of a
// gateway record in a short reading bracket first.
#ifndef CLIENT_GATEWAYS_GW_OPS_H
#define CLIENT_GATEWAYS_GW_OPS_H

#include <stdint.h>

#include <string>

#include "client/gateways/gw-family.h"
#include "client/gateways/gw-lists.h"

// CREATE, DROP, RESTART and UNNOTIFY WATCHER.
int gw_watcher_run(char* err, const GwFamily& f, GwWatcherCommand command, const intptr_t* args);
// NOTIFY WATCHER on the volume's table.
int gw_watcher_notify(char* err, const GwFamily& f, const char* volume, const intptr_t* args);

// IMPORT RECORDS USING WATCHER (and UPDATE ... WATCHING).
int gw_import_with_watcher(char* err, const GwFamily& f, const char* volume, const intptr_t* args, int top);

// The values of a watcher import, taken from its argument record.
struct GwWatcherImport {
  GwListValues values;  // c1..c4, S, T, G, V, L, H, P, language and charset, M, TL, D
  int limit = 0, seconds = 0, language = 0, charset = 0, method = 0;
};
void gw_watcher_import_values(const GwFamily& f, const char* volume, const intptr_t* args, GwWatcherImport* out);

// The source side's count for the gateway's outside table: 0 with *count
// (the answer text left in err), or -1 with the message; an answer that is
// not a count gives "invalid count answer '%s'.".
int gw_count_records(char* err, const GwFamily& f, int port, GwWatcherImport* w, int64_t* count);

// NOTES: IMPORT RECORDS FROM NOTES.
int gw_notes_import_records(char* err, const char* volume, const intptr_t* args, int top);

// An answer shown in a message: cut to a short name.
std::string gw_shown_answer(const char* text);

#endif
