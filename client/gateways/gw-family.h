// The gateway families: one descriptor per outside database or mail
// server that the watcher and import statements reach through an agent or
// a module program. Every text, module file, configuration key and
// parameter list of a family lives in this one table; the operations read
// it and hold no family values of their own.
//
// Invariants: the table has one entry per agent family (ORACLE, MYSQL,
// MSSQL, DB2, SYBASE, EXCHANGE, CUBRID), found by its gateway type; NOTES
// (6) and the file system (0) have no entry. The message texts with
// conversions take exactly the arguments their comments name. Parameter
// lists are blank-separated symbols read by gw-lists.h.
#ifndef CLIENT_GATEWAYS_GW_FAMILY_H
#define CLIENT_GATEWAYS_GW_FAMILY_H

// Gateway type numbers: the gateway type of a gateway record, the source
// type of IMPORT RECORDS and the type the watcher statements name.
enum GwType {
  GW_FILE_SYSTEM = 0,
  GW_ORACLE = 1,
  GW_MYSQL = 2,
  GW_MSSQL = 3,
  GW_DB2 = 4,
  GW_SYBASE = 5,
  GW_NOTES = 6,
  GW_EXCHANGE = 7,
  GW_CUBRID = 8,
};

// The family's agent: its module, its start vector and its messages.
struct GwAgentValues {
  const char* module;         // file name in the data location
  bool path_first;            // argv[0] is the module's path (else its file name)
  bool data_location;         // the data location follows the log name
  const char* port_key;       // configuration item of the port
  const char* log_key;        // configuration item of the log name
  const char* default_log;
  const char* no_port;        // the port is not configured
  const char* not_installed;  // the module is missing or refused
  const char* start_failed;   // %08X the start run's result, %s the log name
};

// The family's watcher program.
struct GwWatcherValues {
  const char* program;
  const char* not_installed;
  const char* failed;  // %08X the run's result
  bool ok_prefix;      // an answer beginning "OK" is a success (the two letters dropped)
};

// The program behind IMPORT RECORDS without a watcher: an import program
// (its own vector) or a crawler (the eleven-entry vector).
struct GwSourceValues {
  const char* program;
  bool crawler;
  bool data_location_last;  // an import program's vector ends with L after the answer file
  const char* not_installed;
  const char* failed;  // %08X the run's result
  // A crawler's connection option (its argument 2): option words and
  // symbols of gw-lists.h, each value percent-encoded, c3 as "(fd3)".
  const char* crawler_options;
};

// Parameter lists, by command (see gw-lists.h for the symbols).
struct GwLists {
  const char* create;
  const char* drop;
  const char* restart;
  const char* unnotify;
  const char* notify;
  const char* count;
  const char* source_step;  // buffered steps 1, 3 and 4
  const char* engine_step;  // buffered step 2
  const char* one_run;      // IMPORT of the watcher program
  const char* agent_import; // letter I (ORACLE only; null elsewhere)
};

struct GwFamily {
  int type;
  const char* name;     // for traces: "ORACLE", "MYSQL", ...
  const char* keyword;  // as statements write it: "ORACLE", "SQLSERVER", ...
  int texts;            // connection texts a watcher record holds (DB2: 4)
  int restart_texts;    // the same in RESTART and UNNOTIFY records (DB2: 3)
  bool select_text;     // the watcher import keeps a SELECT text
  bool oracle_rules;    // the ORACLE count letter O, import letter I, step 4
  GwAgentValues agent;
  GwWatcherValues watcher;
  GwSourceValues source;
  const char* notify_other_type;  // %s the gateway's name
  const char* notify_too_many;
  GwLists lists;
};

// The family of a gateway type, or null for a type without one.
const GwFamily* gw_family(int type);

// The agent families in the order the engine stops their agents.
extern const int kGwStopOrder[7];

// The parameter list of a watcher command (CREATE, DROP, RESTART,
// UNNOTIFY) and the agent letter and program word that carry it.
enum GwWatcherCommand { GW_CMD_CREATE = 0, GW_CMD_DROP = 1, GW_CMD_RESTART = 2, GW_CMD_UNNOTIFY = 3 };
const char* gw_command_list(const GwFamily& f, GwWatcherCommand c);
char gw_command_letter(GwWatcherCommand c);
const char* gw_command_word(GwWatcherCommand c);

#endif
