// The gateway statements' executors, the module loader and the stop of
// the database agents: what the statement interpreter, the dictionary
// tools and the engine daemon use of the database gateways.
//
// CREATE and DROP GATEWAY change the gateway records the kernel keeps in a
// table; the watcher and import statements hand their argument record to
// the family of its gateway type (word 0): FILE SYSTEM imports run in the
// statement language, the database and NOTES families through their
// agents and module programs (client/gateways/).
//
// Invariants: an aggregated volume is refused before anything is opened
// wherever a volume is named; a gateway record changes only inside a write
// bracket, undone on any failure; a family's negative result passes up
// unchanged, any other result is 0.
#ifndef CLIENT_GATEWAYS_GW_GATEWAYS_H
#define CLIENT_GATEWAYS_GW_GATEWAYS_H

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
// CREATE, DROP, RESTART and UNNOTIFY WATCHER by statement code; NOTIFY
// WATCHER; IMPORT RECORDS USING WATCHER. Types without a watcher family
// (NOTES, FILE SYSTEM, unknown) get "unknown gateway type %d (C719x)." with
// the statement's place code.
int gw_watcher_command(char* err, int code, const intptr_t* args);
int gw_notify_watcher(char* err, const char* volume, const intptr_t* args);
int gw_import_using_watcher(char* err, const char* volume, const intptr_t* args, int top);

// The module file "<directory>/<file>" loaded as a library (its symbols
// bound at once, kept out of the global scope), or null: "%s pack not
// installed." with the role text when the file is missing, unreadable or
// refused by the module-file check (gw-support.h), "'%s' corrupted." with
// the file name when it does not load. The caller looks its entries up and
// releases it with sy_dl_close.
void* gw_load_module(char* err, const char* directory, const char* file, const char* role);

// Sends the quit request to every family's agent that runs; the client
// library's finalisation and the daemon's destruction call it before the
// kernel ends.
void gw_stop_all_agents();

#endif
