// The cases of the gateway statements as the watchers, agents and module
// programs must receive them, written out from the families' tables: one
// row a family, with the statements' texts and, per command, the list of
// parameters each command sends. The symbols of a list: $PW the password
// (an agent reads it, a program's argument reads "(fd3)"), $H and $P the
// engine daemon's address, $L the data location, $F the buffered import's
// step file; every other word as it is, "''" an empty value.
#ifndef TESTS_GATEWAYS_GW_CASES_H
#define TESTS_GATEWAYS_GW_CASES_H

#include <string>
#include <vector>

struct GwFamilyCase {
  const char* keyword;   // as the statements write it
  const char* target;    // the connection clause: c1 a1, c2 b2, c3 pw3 (the password), c4 d4
  const char* watcher;   // the watcher program
  const char* agent;     // the agent module
  const char* source;    // the import or crawler program
  const char* outside;   // the gateway's outside table
  const char* create, *drop, *restart, *unnotify, *notify;
  const char* count, *source_step, *engine_step, *one_run;
  const char* import_args;  // IMPORT RECORDS, after the program's own entries
};

// Gateways of every family name the fields A, B, C as c1, c2 (HTML) and
// c3 (AUTO); the statements use SELECT 'sel', LIMIT 7, TIMELIMIT 30,
// KOREAN (1), UTF8 (4) and HANDLING 'k' ON UPDATE BY IGNORE.
inline const std::vector<GwFamilyCase>& gw_family_cases() {
  static const std::vector<GwFamilyCase> cases = {
      {"ORACLE", "oracle ('b2', 'pw3', 'a1')", "vrx022.mod", "vrx053.mod", "vrx020.mod", "EMP",
       "a1 b2 $PW on5 $H $P", "a1 b2 $PW $H $P", "a1 b2 $PW s6", "a1 b2 $PW s6 $H $P",
       "a1 b2 $PW T EMP 2 1 3 A EMP ID B EMP NO C EMP c1 PLAIN A c2 HTML B c3 AUTO C $H $P",
       "a1 b2 $PW EMP", "a1 b2 $PW EMP $LN $CN 7 $F", "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F",
       "$H $P a1 b2 $PW DOCS EMP 1 4 k###UPDATE###IGNORE###",
       "-tns a1 -user b2 -password (fd3) -table EMP"},
      {"MYSQL", "mysql ('a1', 'b2', 'pw3', 'd4')", "vrx059.mod", "vrx058.mod", "vrx024.mod", "EMP",
       "a1 b2 $PW d4 $H $P $L", "a1 b2 $PW d4 $H $P $L", "a1 b2 $PW d4 s6 $L", "a1 b2 $PW d4 s6 $H $P $L",
       "a1 b2 $PW d4 T EMP 2 1 3 A EMP ID B EMP NO C EMP c1 PLAIN A c2 HTML B c3 AUTO C $H $P $L",
       "a1 b2 $PW d4 EMP $L", "a1 b2 $PW d4 EMP $LN $CN 7 $F $L sel",
       "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F $L",
       "$H $P a1 b2 $PW d4 sel DOCS T EMP 1 4 k###UPDATE###IGNORE### $L",
       "-host a1 -user b2 -password (fd3) -database d4 -table EMP"},
      {"SQLSERVER", "sqlserver ('a1', 'b2', 'pw3')", "vrx028.mod", "vrx054.mod", "vrx026.mod", "db.dbo.emp",
       "a1 b2 $PW $L $H $P", "a1 b2 $PW $L $H $P", "a1 b2 $PW s6 $L", "a1 b2 $PW s6 $L $H $P",
       "a1 b2 $PW T db.dbo.emp 2 1 3 A db.dbo.emp ID B db.dbo.emp NO C db.dbo.emp c1 PLAIN A c2 HTML B c3 AUTO C "
       "$L $H $P",
       "a1 b2 $PW db.dbo.emp $L", "a1 b2 $PW db.dbo.emp $LN $CN 7 $F $L",
       "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F $L",
       "$H $P a1 b2 $PW DOCS T db.dbo.emp 1 4 k###UPDATE###IGNORE### $L", nullptr},
      {"DB2", "db2 ('a1', 'b2', 'pw3', 'd4')", "vrx033.mod", "vrx052.mod", "vrx032.mod", "EMP",
       "a1 b2 $PW d4 on5 $H $P", "a1 b2 $PW d4 $H $P", "a1 b2 $PW s6", "a1 b2 $PW s6 $H $P",
       "a1 b2 $PW d4 T EMP 2 1 3 A EMP ID B EMP NO C EMP c1 PLAIN A c2 HTML B c3 AUTO C $H $P",
       "a1 b2 $PW EMP", "a1 b2 $PW EMP $LN $CN 7 $F", "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F",
       "$H $P a1 b2 $PW DOCS T EMP 1 4 k###UPDATE###IGNORE###", nullptr},
      {"SYBASE", "sybase ('a1', 'b2', 'pw3')", "vrx057.mod", "vrx055.mod", "vrx056.mod", "db.dbo.emp",
       "a1 b2 $PW $L $H $P", "a1 b2 $PW $L $H $P", "a1 b2 $PW s6 $L", "a1 b2 $PW s6 $L $H $P",
       "a1 b2 $PW T db.dbo.emp 2 1 3 A db.dbo.emp ID B db.dbo.emp NO C db.dbo.emp c1 PLAIN A c2 HTML B c3 AUTO C "
       "$L $H $P",
       "a1 b2 $PW db.dbo.emp $L", "a1 b2 $PW db.dbo.emp $LN $CN 7 $F $L",
       "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F $L",
       "$H $P a1 b2 $PW DOCS T db.dbo.emp 1 4 k###UPDATE###IGNORE### $L", nullptr},
      {"EXCHANGE", "exchange ('a1', 'b2', 'pw3', 'd4')", "vrx078.mod", "vrx079.mod", "vrx077.mod", "inbox",
       "a1 b2 $PW d4 $H $P", "a1 b2 $PW d4 $H $P", "a1 b2 $PW d4 s6", "a1 b2 $PW d4 s6 $H $P",
       "a1 b2 $PW d4 A x y ev w s T inbox 3 c1 PLAIN A c2 HTML B c3 AUTO C $H $P",
       "a1 b2 $PW d4 inbox", "a1 b2 $PW d4 inbox $LN $CN 7 $F", "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F",
       "$H $P a1 b2 $PW d4 DOCS inbox 1 4 k###UPDATE###IGNORE###",
       "-tns a1 -user b2 -password (fd3) -hosturl d4 -table inbox"},
      {"CUBRID", "cubrid ('a1', 'b2', 'pw3', 'd4')", "vrx090.mod", "vrx091.mod", "vrx089.mod", "EMP",
       "a1 b2 $PW d4 $H $P $L", "a1 b2 $PW d4 $H $P $L", "a1 b2 $PW d4 s6 $L", "a1 b2 $PW d4 s6 $H $P $L",
       "a1 b2 $PW d4 T EMP 2 1 3 A EMP ID B EMP NO C EMP c1 PLAIN A c2 HTML B c3 AUTO C $H $P $L",
       "a1 b2 $PW d4 EMP $L", "a1 b2 $PW d4 EMP $LN $CN 7 $F $L sel",
       "$H T $P DOCS $LN $CN k###UPDATE###IGNORE### 30 $F $L",
       "$H $P a1 b2 $PW d4 sel DOCS T EMP 1 4 k###UPDATE###IGNORE### $L",
       "-host a1 -user b2 -password (fd3) -database d4 -table EMP"},
  };
  return cases;
}

#endif
