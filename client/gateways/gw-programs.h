// The gateways' module programs: a family's watcher program (every watcher
// command and import step without an agent) and the import and crawler
// programs behind IMPORT RECORDS from a database source.
//
// A run: the module file passes gw_module_check, an empty answer file of
// the run's own is made, its path becomes the vector's last entry (an
// import program of SYBASE or MSSQL: the last but one), the program runs
// under ts_spawnv2 with GATEWAY_RUN_TIME_LIMIT and the password on its fd
// 3, at most 127 bytes of its answer are read back, and the answer file is
// removed whatever the outcome.
#ifndef CLIENT_GATEWAYS_GW_PROGRAMS_H
#define CLIENT_GATEWAYS_GW_PROGRAMS_H

#include <stdint.h>

#include <string>

#include "client/gateways/gw-family.h"
#include "client/gateways/gw-lists.h"
#include "client/gateways/gw-record.h"

// Runs the module at path with args: ts_spawnv2's result, its message in
// msg (1024 bytes) and the exit status in *status.
int gw_spawn_program(char* msg, const std::string& path, const GwProgramArgs& args, int* status);

// One run of the module at path with an answer file of its own (on the
// temporary device of volume 0, or of the private runtime folder) as the
// last argument: 0 when it was started, its spawn result in *rc, its
// message in msg (1024 bytes), its exit status in *status and its answer
// read into err; -1 with err's message when the answer file could not be
// made. The answer file is gone afterwards.
int gw_run_with_answer(char* err, const std::string& path, GwProgramArgs args, char* msg, int* rc, int* status);

// One run of the family's watcher program; args hold "_vrx", the command
// word and the parameters, and get the answer file here. 0 with the
// program's answer text in err, or -1 with its message.
int gw_run_watcher_program(char* err, const GwFamily& f, GwProgramArgs args);

// One TO item of IMPORT RECORDS.
struct GwImportTarget {
  std::string table, gateway, select, operation;
  int limit = 0, language = 0, charset = 0;
};
// What an import or crawler run is given besides its target and record.
struct GwSourceRun {
  std::string c[4];  // connection texts
  std::string host, port, volume, data_location, answer;
};

// The argument vector of the family's import program (DB2, SYBASE, MSSQL)
// or crawler (ORACLE, MYSQL, EXCHANGE, CUBRID), with the password as its
// secret.
GwProgramArgs gw_source_program_args(const GwFamily& f, const GwSourceRun& run, const GwRecord& r,
                                     const GwImportTarget& t);

// One import or crawler run for a target: 0, or -1 with the program's
// answer, ts_spawnv2's message or the family's "failed" message.
int gw_run_source_program(char* err, const GwFamily& f, GwSourceRun run, const GwRecord& r, const GwImportTarget& t);

// IMPORT RECORDS from a database source: each TO item in order, its
// gateway record read in a bracket of its own, then its program run with
// no bracket open; the first failure ends the statement.
int gw_import_from_source(char* err, const GwFamily& f, const char* volume, const intptr_t* args, int top);

#endif
