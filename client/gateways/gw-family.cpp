// The gateway families' table (see gw-family.h).
#include "client/gateways/gw-family.h"

#include <stddef.h>

namespace {

// Keeps the fixed values of the seven agent families in one constant table and hands them out by
// gateway type or watcher command. gw_family finds a row, and gw_command_list picks a parameter
// list from it, while the command's letter and word are the same for every family. Nothing here
// changes at run time, so the lookups need no order of calls. Rows are filled by position: a field
// added or moved in GwFamily or its nested structs needs the same change in each row, and two
// swapped texts would still compile.
const GwFamily kFamilies[] = {
    {GW_ORACLE, "ORACLE", "ORACLE", 3, 3, false, true,
     {"vrx053.mod", true, false, "ORACLE_AGENT_PORT", "ORACLE_AGENT_LOG", "oracle.log",
      "ORACLE agent port not defined.", "ORACLE watcherd not installed.", "failed to load ORACLEAGENT %08X (see %s)."},
     {"vrx022.mod", "oracle watcher option pack not installed.", "failed to use oracle watcher (%08X).", true},
     {"vrx020.mod", true, false, "oracle crawler option pack not installed.", "failed to import oracle records (%08X).",
      "-tns c1 -user c2 -password c3 -table O"},
     "gateway '%s' type is not oracle.", "too many args to notify oracle watcher.",
     {"c1 c2 c3 o H P", "c1 c2 c3 H P", "c1 c2 c3 s", "c1 c2 c3 s H P", "c1 c2 c3 T O Nk Nv Nf Kg Vg Fg H P",
      "c1 c2 c3 X", "c1 c2 c3 X LN CN M F", "H T P V LN CN D TL F", "H P c1 c2 c3 V X LC CC D",
      "H P c1 c2 c3 V X LN CN D"}},
    {GW_MYSQL, "MYSQL", "MYSQL", 4, 4, true, false,
     {"vrx058.mod", false, true, "MYSQL_AGENT_PORT", "MYSQL_AGENT_LOG", "mysql.log", "MySQL agent port not defined.",
      "MySQL agent not installed.", "failed to load MySQL agent %08X (see %s)."},
     {"vrx059.mod", "MySQL watcher option pack not installed.", "failed to use MySQL watcher (%08X).", false},
     {"vrx024.mod", true, false, "mysql crawler option pack not installed.", "failed to import mysql records (%08X).",
      "-host c1 -user c2 -password c3 -database c4 -table O"},
     "gateway '%s' type is not MySQL.", "too many args to notify MySQL watcher.",
     {"c1 c2 c3 c4 H P L", "c1 c2 c3 c4 H P L", "c1 c2 c3 c4 s L", "c1 c2 c3 c4 s H P L",
      "c1 c2 c3 c4 T O Nk Nv Nf Kg Vg Fg H P L", "c1 c2 c3 c4 X L", "c1 c2 c3 c4 X LN CN M F L S",
      "H T P V LN CN D TL F L", "H P c1 c2 c3 c4 S V T X LC CC D L", nullptr}},
    {GW_MSSQL, "MSSQL", "SQLSERVER", 3, 3, false, false,
     {"vrx054.mod", true, true, "MSSQL_AGENT_PORT", "MSSQL_AGENT_LOG", "mssql.log", "MSSQL agent port not defined.",
      "MSSQL watcherd not installed.", "failed to load MSSQLAGENT %08X (see %s)."},
     {"vrx028.mod", "SQL-SERVER watcher option pack not installed.", "failed to use SQLServer watcher (%08X).",
      false},
     {"vrx026.mod", false, true, "SQL-SERVER gateway not installed.", "failed to import records (%08X).", nullptr},
     "gateway '%s' type is not SQLSERVER.", "too many args to notify SQLSERVER watcher.",
     {"c1 c2 c3 L H P", "c1 c2 c3 L H P", "c1 c2 c3 s L", "c1 c2 c3 s L H P", "c1 c2 c3 T O Nk Nv Nf Kg Vg Fg L H P",
      "c1 c2 c3 X L", "c1 c2 c3 X LN CN M F L", "H T P V LN CN D TL F L", "H P c1 c2 c3 V T X LC CC D L",
      nullptr}},
    {GW_DB2, "DB2", "DB2", 4, 3, false, false,
     {"vrx052.mod", true, false, "DB2_AGENT_PORT", "DB2_AGENT_LOG", "db2.log", "DB2 agent port not defined.",
      "DB2 watcherd not installed.", "failed to load DB2AGENT %08X (see %s)."},
     {"vrx033.mod", "DB2 watcher option pack not installed.", "failed to use DB2 watcher (%08X).", false},
     {"vrx032.mod", false, false, "DB2 gateway not installed.", "failed to import records (%08X).", nullptr},
     "gateway '%s' type is not DB2.", "too many args to notify DB2 watcher.",
     {"c1 c2 c3 c4 o H P", "c1 c2 c3 c4 H P", "c1 c2 c3 s", "c1 c2 c3 s H P",
      "c1 c2 c3 c4 T O Nk Nv Nf Kg Vg Fg H P", "c1 c2 c3 X", "c1 c2 c3 X LN CN M F", "H T P V LN CN D TL F",
      "H P c1 c2 c3 V T X LC CC D", nullptr}},
    {GW_SYBASE, "SYBASE", "SYBASE", 3, 3, false, false,
     {"vrx055.mod", true, true, "SYBASE_AGENT_PORT", "SYBASE_AGENT_LOG", "sybase.log",
      "SYBASE agent port not defined.", "SYBASE watcherd not installed.", "failed to load SYBASEAGENT %08X (see %s)."},
     {"vrx057.mod", "Sybase watcher option pack not installed.", "failed to use SYBASE watcher (%08X).", false},
     {"vrx056.mod", false, true, "SYBASE gateway not installed.", "failed to import records (%08X).", nullptr},
     "gateway '%s' type is not SYBASE.", "too many args to notify SYBASE watcher.",
     {"c1 c2 c3 L H P", "c1 c2 c3 L H P", "c1 c2 c3 s L", "c1 c2 c3 s L H P", "c1 c2 c3 T O Nk Nv Nf Kg Vg Fg L H P",
      "c1 c2 c3 X L", "c1 c2 c3 X LN CN M F L", "H T P V LN CN D TL F L", "H P c1 c2 c3 V T X LC CC D L",
      nullptr}},
    {GW_EXCHANGE, "EXCHANGE", "EXCHANGE", 4, 4, false, false,
     {"vrx079.mod", true, false, "EXCHANGE_AGENT_PORT", "EXCHANGE_AGENT_LOG", "exchange.log",
      "EXCHANGE agent port not defined.", "EXCHANGE watcherd not installed.",
      "failed to load EXCHANGEAGENT %08X (see %s)."},
     {"vrx078.mod", "exchange watcher option pack not installed.", "failed to use exchange watcher (%08X).", true},
     {"vrx077.mod", true, false, "exchange crawler option pack not installed.",
      "failed to import exchange records (%08X).",
      "-tns c1 -user c2 -password c3 -hosturl c4 -table O"},
     "gateway '%s' type is not exchange.", "too many args to notify exchange watcher.",
     {"c1 c2 c3 c4 H P", "c1 c2 c3 c4 H P", "c1 c2 c3 c4 s", "c1 c2 c3 c4 s H P", "c1 c2 c3 c4 Eg T O Nf Fg H P",
      "c1 c2 c3 c4 X", "c1 c2 c3 c4 X LN CN M F", "H T P V LN CN D TL F", "H P c1 c2 c3 c4 V X LC CC D",
      nullptr}},
    {GW_CUBRID, "CUBRID", "CUBRID", 4, 4, true, false,
     {"vrx091.mod", false, true, "CUBRID_AGENT_PORT", "CUBRID_AGENT_LOG", "cubrid.log",
      "CUBRID agent port not defined.", "CUBRID agent not installed.", "failed to load CUBRID agent %08X (see %s)."},
     {"vrx090.mod", "CUBRID watcher option pack not installed.", "failed to use CUBRID watcher (%08X).", false},
     {"vrx089.mod", true, false, "cubrid crawler option pack not installed.", "failed to import cubrid records (%08X).",
      "-host c1 -user c2 -password c3 -database c4 -table O"},
     "gateway '%s' type is not CUBRID.", "too many args to notify CUBRID watcher.",
     {"c1 c2 c3 c4 H P L", "c1 c2 c3 c4 H P L", "c1 c2 c3 c4 s L", "c1 c2 c3 c4 s H P L",
      "c1 c2 c3 c4 T O Nk Nv Nf Kg Vg Fg H P L", "c1 c2 c3 c4 X L", "c1 c2 c3 c4 X LN CN M F L S",
      "H T P V LN CN D TL F L", "H P c1 c2 c3 c4 S V T X LC CC D L", nullptr}},
};

}  // namespace

// gw_stop_all_agents walks this array and looks each type up with gw_family, so the order is
// independent of the table's rows: DB2 is asked to quit first, though it is the fourth row. A
// family added to the table but not here would keep its agent running after that call. The length
// 7 is repeated in the header's declaration and must change with it.
const int kGwStopOrder[7] = {GW_DB2, GW_MSSQL, GW_ORACLE, GW_MYSQL, GW_SYBASE, GW_EXCHANGE, GW_CUBRID};

// Compares the type field of each row instead of using the type as an index, because the numbering
// has gaps that the table does not: type 7 (EXCHANGE) is row 5 and type 8 (CUBRID) is row 6,
// counted from 0. The pointer refers to the static table, so callers may keep it and must not free
// it.
const GwFamily* gw_family(int type) {
  for (const GwFamily& f : kFamilies)
    if (f.type == type) return &f;
  // Types 0 and 6 end here, as does any number outside the enum, so a caller must test for null
  // before using the result.
  return nullptr;
}

// Selects the list that gw_family_command takes as its symbols. The same command can need
// different lists in different families: RESTART gives "c1 c2 c3 s" for ORACLE but "c1 c2 c3 c4 s
// L" for MYSQL.
const char* gw_command_list(const GwFamily& f, GwWatcherCommand c) {
  switch (c) {
    case GW_CMD_CREATE:
      return f.lists.create;
    case GW_CMD_DROP:
      return f.lists.drop;
    case GW_CMD_RESTART:
      return f.lists.restart;
    // UNNOTIFY is handled by the default branch, so a command added to the enum without its own
    // case would silently get the UNNOTIFY list.
    default:
      return f.lists.unnotify;
  }
}

char gw_command_letter(GwWatcherCommand c) {
  // The enum value is the index, so these letters must stay in the order of GwWatcherCommand:
  // GW_CMD_RESTART is 2 and yields 'R'. There is no range check; c must be one of the four
  // enumerators.
  static const char kLetters[] = {'C', 'D', 'R', 'U'};
  return kLetters[c];
}

const char* gw_command_word(GwWatcherCommand c) {
  // Follows the same order as the letters above, so that a command names the same operation
  // whether it goes to an agent or to a program. The strings are static and stay valid after the
  // return.
  static const char* const kWords[] = {"CREATE", "DROP", "RESTART", "UNNOTIFY"};
  return kWords[c];
}
