// The gateway dispatcher: CREATE and DROP GATEWAY, and the imports and
// watcher statements by source. This version carries out only the file
// system source; the database sources (agents and watchers of outside
// databases) answer "not supported in this version.".
//
// Invariants: an aggregated volume is refused before anything is opened;
// the gateway's table is changed only inside a write bracket, undone on any
// failure.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_GATEWAY_H
#define CLIENT_STATEMENTS_EXEC_VRX_GATEWAY_H

#include <stdint.h>

// CREATE GATEWAY: the kernel keeps the definition words (the statement's
// argument record from word 0, item_count of them) on the table.
int gw_create_gateway(char* err, const char* volume, const char* table, const char* gateway, int type,
                      const intptr_t* args, int item_count, int top);
// DROP GATEWAY: args word 0 the table, word 1 the gateway.
int gw_drop_gateway(char* err, const char* volume, const intptr_t* args, int top);
// IMPORT RECORDS by the source type in args word 0: 0 or negative;
// "unknown source type %d." for a type outside 0..8.
int gw_import_records(char* err, const char* volume, const intptr_t* args, int top);
// The watcher statements (CREATE, DROP, RESTART, UNNOTIFY by code; NOTIFY;
// IMPORT RECORDS USING WATCHER): every gateway type is a database one.
int gw_watcher_command(char* err, int code, const intptr_t* args);
int gw_notify_watcher(char* err, const char* volume, const intptr_t* args);
int gw_import_using_watcher(char* err, const char* volume, const intptr_t* args, int top);
// The module file "<directory>/<file>" loaded as a library (its symbols
// bound at once, kept out of the global scope), or null: "%s pack not
// installed." with the role text when the file is missing or unreadable,
// "'%s' corrupted." with the file name when it does not load. The caller
// looks its entries up and releases it with sy_dl_close.
// Stops every database agent the engine started; the daemon's destruction
// calls it before the kernel ends. No agents are started in this version,
// so there is nothing to stop yet.
inline void gw_stop_all_agents() {}

void* gw_load_module(char* err, const char* directory, const char* file, const char* role);

#endif
