// Every watcher, notification, import and count statement of every family
// through VRXC_Query, in program mode and in agent mode, against the
// stand-ins: each module program gets the argument vector of its
// family's table (the password only on its fd 3), each agent the letter
// and the request lines; and the dispatch of the gateway statements by
// type, with its refusals.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/gateways/gw-gateways.h"
#include "client/statements/parse/vrx-statement.h"
#include "tests/gateways/gw_cases.h"
#include "tests/gateways/gw_fixture.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// What a program's argument looks like after the spawn rules.
std::string spawned(const std::string& a) {
  if (a.empty()) return "(nil)";
  std::string out = a;
  for (char& c : out)
    if (c == ' ') c = 1;
  return out;
}

class Statements : public GatewayEngine {
 protected:
  void SetUp() override {
    GatewayEngine::SetUp();
    std::string text = "create table T(A\tstring null, B\tstring null, C\tstring null) ;";
    for (const GwFamilyCase& c : gw_family_cases())
      text += std::string("create gateway G") + c.keyword + " on T to " + lower(c.keyword) + " " + c.outside +
              " format A = c1, B = c2 (HTML), C = c3 (AUTO) ;";
    ASSERT_EQ(run(text), 0) << err_;
  }
  // A list of the cases with its symbols given their values.
  std::vector<std::string> expand(const char* symbols, bool program) {
    std::vector<std::string> out;
    std::istringstream in(symbols);
    for (std::string w; in >> w;) {
      if (w == "$PW") out.push_back(program ? "(fd3)" : "pw3");
      else if (w == "$H") out.push_back("127.0.0.1");
      else if (w == "$P") out.push_back(std::to_string(port_));
      else if (w == "$L") out.push_back(data_);
      else if (w == "$LN") out.push_back(program ? "1" : "KOREAN");
      else if (w == "$CN") out.push_back(program ? "4" : "UTF8");
      else if (w == "''") out.push_back("");
      else out.push_back(w);
    }
    return out;
  }
  // The arguments of a watcher program's run: "_vrx", the word, the list
  // and the answer file, which must be a file of the temporary device that
  // is gone after the run. The step file ($F) is handed back.
  void expect_run(const GwRun& r, const char* word, const char* symbols, bool with_password, std::string* step = nullptr) {
    std::vector<std::string> want = {"_vrx", word};
    for (const std::string& w : expand(symbols, true)) want.push_back(w);
    ASSERT_EQ(r.args.size(), want.size() + 1) << word;
    for (size_t i = 0; i < want.size(); i++) {
      if (want[i] == "$F") {
        EXPECT_EQ(r.args[i].rfind(dir_ + "/t/", 0), 0u) << word << " step file " << r.args[i];
        if (step != nullptr) *step = r.args[i];
        continue;
      }
      EXPECT_EQ(r.args[i], spawned(want[i])) << word << " entry " << i;
    }
    const std::string& answer = r.args.back();
    EXPECT_EQ(answer.rfind(dir_ + "/t/", 0), 0u) << word << " answer " << answer;
    EXPECT_FALSE(std::filesystem::exists(answer)) << answer;
    EXPECT_EQ(r.fd3, with_password ? "pw3" : "(none)") << word;
    EXPECT_EQ(r.cmdline.find("pw3"), std::string::npos) << word;
  }
  // An agent request: its letter and lines.
  void expect_req(const GwReq& q, char letter, const char* symbols, std::string* step = nullptr) {
    EXPECT_EQ(q.letter, letter);
    std::vector<std::string> want = expand(symbols, false);
    ASSERT_EQ(q.lines.size(), want.size()) << letter;
    for (size_t i = 0; i < want.size(); i++) {
      if (want[i] == "$F") {
        EXPECT_EQ(q.lines[i].rfind(dir_ + "/t/", 0), 0u) << letter;
        if (step != nullptr) *step = q.lines[i];
        continue;
      }
      EXPECT_EQ(q.lines[i], want[i]) << letter << " line " << i;
    }
  }
  std::string notify_text(const GwFamilyCase& c) {
    std::string gateway = std::string("G") + c.keyword;
    if (strcmp(c.keyword, "EXCHANGE") == 0)
      return std::string("notify watcher at ") + c.target + " get key field A from 'x' . 'y' set event ev with 'w' "
             "select 's' put to " + gateway + " of T ;";
    std::string ref = c.outside;
    return std::string("notify watcher at ") + c.target + " get key field A from " + ref + ".ID, B from " + ref +
           ".NO get view field C from " + ref + " put to " + gateway + " of T ;";
  }
  // CREATE, DROP, RESTART, UNNOTIFY and NOTIFY of the family's watcher, in
  // that order.
  void run_watcher_commands(const GwFamilyCase& c) {
    ASSERT_EQ(run(std::string("create watcher on 'on5' at ") + c.target + " ;"), 0) << err_;
    ASSERT_EQ(run(std::string("drop watcher at ") + c.target + " ;"), 0) << err_;
    ASSERT_EQ(run(std::string("restart watcher at ") + c.target + " 's6' ;"), 0) << err_;
    ASSERT_EQ(run(std::string("unnotify watcher at ") + c.target + " 's6' ;"), 0) << err_;
    ASSERT_EQ(run(notify_text(c)), 0) << err_;
  }
  // DB2 with three connection texts, and a notification of it.
  static constexpr const char* kDb2Bare = "db2 ('a1', 'b2', 'pw3')";
  static std::string bare_notify() {
    return std::string("notify watcher at ") + kDb2Bare +
           " get key field A from EMP.ID, B from EMP.NO get view field C from EMP put to GDB2 of T ;";
  }
  // CREATE WATCHER, NOTIFY WATCHER and IMPORT RECORDS USING WATCHER of it
  // with nothing but what they need.
  void run_bare_db2_statements() {
    ASSERT_EQ(run(std::string("create watcher at ") + kDb2Bare + " ;"), 0) << err_;
    ASSERT_EQ(run(bare_notify()), 0) << err_;
    ASSERT_EQ(run(std::string("import records using watcher from ") + kDb2Bare + " to T through GDB2 ;"), 0) << err_;
  }
  std::string watcher_import(const GwFamilyCase& c, const char* method) {
    return std::string("import records using watcher from ") + c.target + " to T through G" + c.keyword +
           " select 'sel' limit 7 timelimit 30 sec language = korean charset = utf8 " + method +
           " handling 'k' on update by ignore ;";
  }
};

TEST_F(Statements, EveryWatcherProgramGetsItsFamilysVectors) {
  for (const GwFamilyCase& c : gw_family_cases()) {
    SCOPED_TRACE(c.keyword);
    order(c.watcher, "COUNT.answer=5\n");
    run_watcher_commands(c);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run(watcher_import(c, "")), 0) << err_;
    ASSERT_EQ(run(watcher_import(c, "write_method = buffered")), 0) << err_;
    std::vector<GwRun> r = program_runs(c.watcher);
    ASSERT_EQ(r.size(), 11u);
    expect_run(r[0], "CREATE", c.create, true);
    expect_run(r[1], "DROP", c.drop, true);
    expect_run(r[2], "RESTART", c.restart, true);
    expect_run(r[3], "UNNOTIFY", c.unnotify, true);
    expect_run(r[4], "NOTIFY", c.notify, true);
    expect_run(r[5], "COUNT", c.count, true);
    expect_run(r[6], "IMPORT", c.one_run, true);
    expect_run(r[7], "COUNT", c.count, true);
    std::string step1, step2, step3;
    expect_run(r[8], "BUFFERED_IMPORT_STEP1", c.source_step, true, &step1);
    // The engine's step has no password to pass.
    expect_run(r[9], "BUFFERED_IMPORT_STEP2", c.engine_step, false, &step2);
    expect_run(r[10], "BUFFERED_IMPORT_STEP3", c.source_step, true, &step3);
    EXPECT_EQ(step1, step2);
    EXPECT_EQ(step1, step3);
    EXPECT_FALSE(std::filesystem::exists(step1)) << step1;
    // No program ran but the family's own watcher.
    EXPECT_TRUE(program_runs(c.agent).empty());
  }
}

TEST_F(Statements, EveryImportAndCrawlerProgramGetsItsFamilysVector) {
  for (const GwFamilyCase& c : gw_family_cases()) {
    SCOPED_TRACE(c.keyword);
    ASSERT_EQ(run(std::string("import records from ") + c.target + " to T through G" + c.keyword +
                  " select 'sel' operation update limit 9 language = korean charset = utf8 ;"),
              0)
        << err_;
    std::vector<GwRun> r = program_runs(c.source);
    ASSERT_EQ(r.size(), 1u);
    std::vector<std::string> want;
    std::string port = std::to_string(port_);
    if (c.import_args == nullptr) {
      want = {"a1", "127.0.0.1", port, "DOCS", "b2", "(fd3)", c.outside, "T", "sel", "UPDATE", "9", "1", "4", "3",
              "c1", "", "A", "c2", "", "B", "c3", "", "C"};
    } else {
      want = {"_vrx", "-host 127.0.0.1 -port " + port + " -volume DOCS -table T", c.import_args, "c1 c2 c3",
              // AUTO is announced as HTML, HTML as PLAIN.
              "PLAIN PLAIN HTML", "A B C", "-field 3 -limit 9 -language 1 -charset 4", "sel", "UPDATE"};
    }
    bool data_last = strcmp(c.keyword, "SQLSERVER") == 0 || strcmp(c.keyword, "SYBASE") == 0;
    ASSERT_EQ(r[0].args.size(), want.size() + 1 + (data_last ? 1 : 0));
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(r[0].args[i], spawned(want[i])) << "entry " << i;
    const std::string& answer = r[0].args[want.size()];
    EXPECT_EQ(answer.rfind(dir_ + "/t/", 0), 0u) << answer;
    EXPECT_FALSE(std::filesystem::exists(answer));
    if (data_last) {
      EXPECT_EQ(r[0].args.back(), data_);
    }
    EXPECT_EQ(r[0].fd3, "pw3");
    EXPECT_EQ(r[0].cmdline.find("pw3"), std::string::npos);
    // Only the program's own descriptors: the three of /dev/null and fd 3.
    EXPECT_EQ(r[0].fds.rfind("0=/dev/null 1=/dev/null 2=/dev/null 3=pipe ", 0), 0u) << r[0].fds;
  }
}

TEST_F(Statements, NotesImportsAllThenWhatChangedSinceTheTimeItKept) {
  ASSERT_EQ(run("create gateway GN on T to notes 'names.nsf' format A = 'Subject', B = 'From' ;"), 0) << err_;
  std::string port = std::to_string(port_);
  const char* import = "import records from notes ('n1', 'n2', 'npw') to T through GN limit 3 language = korean "
                       "charset = utf8 ;";
  // A new gateway imports all.
  order("vrx030.mod", "answer=20240102030405\\n\n");
  ASSERT_EQ(run(import), 0) << err_;
  std::vector<GwRun> full = program_runs("vrx030.mod");
  ASSERT_EQ(full.size(), 1u);
  std::vector<std::string> want = {"n1", "n2", "(fd3)", "127.0.0.1", port, "DOCS", "names.nsf", "T", "3", "1", "4",
                                   "2", "Subject", "A", "From", "B"};
  ASSERT_EQ(full[0].args.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(full[0].args[i], want[i]) << i;
  EXPECT_EQ(full[0].fd3, "npw");
  // Then the count since the kept time, and the changes.
  order("vrx031.mod", "COUNT.answer=2\nIMPORT.answer=20240203040506\n");
  ASSERT_EQ(run(import), 0) << err_;
  std::vector<GwRun> changes = program_runs("vrx031.mod");
  ASSERT_EQ(changes.size(), 2u);
  std::vector<std::string> count = {"COUNT", "n1", "n2", "(fd3)", "names.nsf", "20240102030405"};
  ASSERT_EQ(changes[0].args.size(), count.size() + 1);
  for (size_t i = 0; i < count.size(); i++) EXPECT_EQ(changes[0].args[i], count[i]) << i;
  std::vector<std::string> incremental = {"IMPORT", "n1", "n2", "(fd3)", "127.0.0.1", port, "DOCS", "names.nsf", "T",
                                          "20240102030405", "3", "1", "4", "2", "Subject", "A", "From", "B"};
  ASSERT_EQ(changes[1].args.size(), incremental.size() + 1);
  for (size_t i = 0; i < incremental.size(); i++) EXPECT_EQ(changes[1].args[i], incremental[i]) << i;
  for (const GwRun& r : changes) EXPECT_EQ(r.fd3, "npw");
  // A count of 0 runs nothing and keeps the time; "latest" in any case
  // selects the changes, "all" the full import.
  order("vrx031.mod", "COUNT.answer=0\n");
  ASSERT_EQ(run("import records from notes ('n1', 'n2', 'npw') to T through GN select latest ;"), 0) << err_;
  changes = program_runs("vrx031.mod");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2].args[5], "20240203040506");
  ASSERT_EQ(run("import records from notes ('n1', 'n2', 'npw') to T through GN select all ;"), 0) << err_;
  EXPECT_EQ(program_runs("vrx030.mod").size(), 2u);
  EXPECT_EQ(program_runs("vrx031.mod").size(), 3u);
}

TEST_F(Statements, TypesWithoutAFamilyAreRefusedWithTheStatementsPlaceCode) {
  // The parser takes NOTES as a watcher source; the watchers do not.
  EXPECT_EQ(run("create watcher at notes ('a', 'b', 'c') ;"), -1);
  EXPECT_STREQ(err_, "unknown gateway type 6 (C7192).");
  EXPECT_EQ(run("drop watcher at notes ('a', 'b', 'c') ;"), -1);
  EXPECT_STREQ(err_, "unknown gateway type 6 (C7193).");
  struct Case {
    int code;
    const char* text;
  } cases[] = {{VRX_CREATE_WATCHER, "unknown gateway type 9 (C7192)."},
               {VRX_DROP_WATCHER, "unknown gateway type 9 (C7193)."},
               {VRX_RESTART_WATCHER, "unknown gateway type 9 (C7194)."},
               {VRX_UNNOTIFY_WATCHER, "unknown gateway type 9 (C7194)."}};
  intptr_t record[VRX_STATEMENT_ARGS] = {9};
  for (const Case& c : cases) {
    EXPECT_EQ(gw_watcher_command(err_, c.code, record), -1);
    EXPECT_STREQ(err_, c.text);
  }
  EXPECT_EQ(gw_notify_watcher(err_, "DOCS", record), -1);
  EXPECT_STREQ(err_, "unknown gateway type 9 (C7195).");
  EXPECT_EQ(gw_import_using_watcher(err_, "DOCS", record, 1), -1);
  EXPECT_STREQ(err_, "unknown gateway type 9 (C7196).");
  EXPECT_EQ(gw_import_records(err_, "DOCS", record, 1), -1);
  EXPECT_STREQ(err_, "unknown source type 9.");
  record[0] = 0;
  EXPECT_EQ(gw_import_using_watcher(err_, "DOCS", record, 1), -1);
  EXPECT_STREQ(err_, "unknown gateway type 0 (C7196).");
}

TEST_F(Statements, AProgramsPositiveExitIsAFailureButAFamilysPositiveResultIsSuccess) {
  // A watcher that fails without an answer: the family's message with its
  // exit status; with an answer, the answer.
  order("vrx033.mod", "exit=3\n");
  EXPECT_EQ(run("drop watcher at db2 ('a1', 'b2', 'pw3') ;"), -1);
  EXPECT_STREQ(err_, "failed to use DB2 watcher (00000003).");
  order("vrx033.mod", "exit=3\nanswer=no such watcher\n");
  EXPECT_EQ(run("drop watcher at db2 ('a1', 'b2', 'pw3') ;"), -1);
  EXPECT_STREQ(err_, "no such watcher");
  // ORACLE and EXCHANGE take an answer that begins with OK as success,
  // whatever the exit; DB2 does not.
  order("vrx022.mod", "exit=4\nanswer=oK, watcher dropped\n");
  EXPECT_EQ(run("drop watcher at oracle ('u', 'pw', 's') ;"), 0) << err_;
  EXPECT_STREQ(err_, ", watcher dropped");
  order("vrx033.mod", "exit=4\nanswer=oK, watcher dropped\n");
  EXPECT_EQ(run("drop watcher at db2 ('a1', 'b2', 'pw3') ;"), -1);
  EXPECT_STREQ(err_, "oK, watcher dropped");
  // A success keeps the program's answer.
  order("vrx033.mod", "answer=dropped\n");
  EXPECT_EQ(run("drop watcher at db2 ('a1', 'b2', 'pw3') ;"), 0);
  EXPECT_STREQ(err_, "dropped");
}

// Every family's own messages, where its modules are missing or fail and
// where a notification names another family's gateway.
struct FamilyMessages {
  const char* keyword;
  const char* watcher_missing;
  const char* watcher_failed;
  const char* source_missing;
  const char* other_type;
  const char* agent_missing;
};
const FamilyMessages kMessages[] = {
    {"ORACLE", "oracle watcher option pack not installed.", "failed to use oracle watcher (00000003).",
     "oracle crawler option pack not installed.", "gateway 'GDB2' type is not oracle.",
     "ORACLE watcherd not installed."},
    {"MYSQL", "MySQL watcher option pack not installed.", "failed to use MySQL watcher (00000003).",
     "mysql crawler option pack not installed.", "gateway 'GDB2' type is not MySQL.", "MySQL agent not installed."},
    {"SQLSERVER", "SQL-SERVER watcher option pack not installed.", "failed to use SQLServer watcher (00000003).",
     "SQL-SERVER gateway not installed.", "gateway 'GDB2' type is not SQLSERVER.", "MSSQL watcherd not installed."},
    {"DB2", "DB2 watcher option pack not installed.", "failed to use DB2 watcher (00000003).",
     "DB2 gateway not installed.", "gateway 'GMYSQL' type is not DB2.", "DB2 watcherd not installed."},
    {"SYBASE", "Sybase watcher option pack not installed.", "failed to use SYBASE watcher (00000003).",
     "SYBASE gateway not installed.", "gateway 'GDB2' type is not SYBASE.", "SYBASE watcherd not installed."},
    {"EXCHANGE", "exchange watcher option pack not installed.", "failed to use exchange watcher (00000003).",
     "exchange crawler option pack not installed.", "gateway 'GDB2' type is not exchange.",
     "EXCHANGE watcherd not installed."},
    {"CUBRID", "CUBRID watcher option pack not installed.", "failed to use CUBRID watcher (00000003).",
     "cubrid crawler option pack not installed.", "gateway 'GDB2' type is not CUBRID.", "CUBRID agent not installed."},
};

TEST_F(Statements, EveryFamilysMessages) {
  for (size_t i = 0; i < gw_family_cases().size(); i++) {
    const GwFamilyCase& c = gw_family_cases()[i];
    const FamilyMessages& m = kMessages[i];
    SCOPED_TRACE(c.keyword);
    ASSERT_STREQ(m.keyword, c.keyword);
    std::string drop = std::string("drop watcher at ") + c.target + " ;";
    order(c.watcher, "exit=3\n");
    EXPECT_EQ(run(drop), -1);
    EXPECT_STREQ(err_, m.watcher_failed);
    // A notification through a gateway of another family (DB2's, or for DB2
    // MYSQL's) reads the record before any program runs.
    std::string text = notify_text(c);
    std::string own = std::string("G") + c.keyword;
    text.replace(text.find(own), own.size(), strcmp(c.keyword, "DB2") == 0 ? "GMYSQL" : "GDB2");
    forget_records(c.watcher);
    EXPECT_EQ(run(text), -1);
    EXPECT_STREQ(err_, m.other_type);
    EXPECT_TRUE(runs(c.watcher).empty());
    unlink((data_ + "/" + c.watcher).c_str());
    EXPECT_EQ(run(drop), -1);
    EXPECT_STREQ(err_, m.watcher_missing);
    unlink((data_ + "/" + c.source).c_str());
    EXPECT_EQ(run(std::string("import records from ") + c.target + " to T through G" + c.keyword + " ;"), -1);
    EXPECT_STREQ(err_, m.source_missing);
  }
}

// Agent mode: every family's port configured.
class AgentStatements : public Statements {
 protected:
  void SetUp() override {
    int port = 17101;
    for (const char* name : {"ORACLE", "DB2", "SYBASE", "MSSQL", "MYSQL", "EXCHANGE", "CUBRID"})
      extra_conf_ += std::string("DATABASE_CONNECTION_AGENT = ") + name + ", " + std::to_string(port++) + "\n";
    Statements::SetUp();
  }
  // The port the configuration gave the agent module.
  int port_of(const GwFamilyCase& c) {
    const char* order[] = {"vrx053.mod", "vrx052.mod", "vrx055.mod", "vrx054.mod", "vrx058.mod", "vrx079.mod",
                           "vrx091.mod"};
    for (int i = 0; i < 7; i++)
      if (strcmp(order[i], c.agent) == 0) return 17101 + i;
    return 0;
  }
};

TEST_F(AgentStatements, EveryAgentGetsItsFamilysLettersAndLines) {
  for (const GwFamilyCase& c : gw_family_cases()) {
    SCOPED_TRACE(c.keyword);
    order(c.agent, "T.answer=5\nO.answer=5\n");
    run_watcher_commands(c);
    if (HasFatalFailure()) return;
    // With an agent every import goes in steps.
    ASSERT_EQ(run(watcher_import(c, "")), 0) << err_;
    std::vector<GwReq> q = commands(c.agent);
    ASSERT_EQ(q.size(), 9u);
    expect_req(q[0], 'C', c.create);
    expect_req(q[1], 'D', c.drop);
    expect_req(q[2], 'R', c.restart);
    expect_req(q[3], 'U', c.unnotify);
    expect_req(q[4], 'N', c.notify);
    expect_req(q[5], 'T', c.count);
    std::string step1, step2, step3;
    expect_req(q[6], '1', c.source_step, &step1);
    expect_req(q[7], '2', c.engine_step, &step2);
    expect_req(q[8], '3', c.source_step, &step3);
    EXPECT_EQ(step1, step2);
    EXPECT_EQ(step1, step3);
    // The agent was started once, with its family's vector, and the watcher
    // program never ran.
    std::vector<GwRun> starts = runs(c.agent);
    ASSERT_EQ(starts.size(), 1u);
    std::vector<std::string> start = {strcmp(c.keyword, "MYSQL") == 0 || strcmp(c.keyword, "CUBRID") == 0
                                          ? std::string(c.agent)
                                          : data_ + "/" + c.agent,
                                      std::to_string(port_of(c)), lower(c.keyword == std::string("SQLSERVER")
                                                                             ? std::string("MSSQL")
                                                                             : std::string(c.keyword)) +
                                                                       ".log"};
    if (strcmp(c.keyword, "SQLSERVER") == 0 || strcmp(c.keyword, "SYBASE") == 0 ||
        strcmp(c.keyword, "MYSQL") == 0 || strcmp(c.keyword, "CUBRID") == 0)
      start.push_back(data_);
    EXPECT_EQ(starts[0].args, start);
    EXPECT_TRUE(program_runs(c.watcher).empty());
    // No request file and no answer file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/run/tqv/dbwc")) ADD_FAILURE() << e.path();
  }
}

TEST_F(AgentStatements, AMissingAgentGivesItsFamilysMessage) {
  for (size_t i = 0; i < gw_family_cases().size(); i++) {
    const GwFamilyCase& c = gw_family_cases()[i];
    SCOPED_TRACE(c.keyword);
    unlink((data_ + "/" + c.agent).c_str());
    EXPECT_EQ(run(std::string("drop watcher at ") + c.target + " ;"), -1);
    EXPECT_STREQ(err_, kMessages[i].agent_missing);
  }
  // No request file was made for any of them.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/run/tqv/dbwc") || !std::filesystem::exists(dir_ + "/run/tqv/dbwc"));
}

TEST_F(AgentStatements, OracleImportsInOneRequestOnlyWithUnbuffered2) {
  const GwFamilyCase& c = gw_family_cases()[0];
  order(c.agent, "O.answer=5\nT.answer=5\n");
  ASSERT_EQ(run(watcher_import(c, "write_method = unbuffered2")), 0) << err_;
  std::vector<GwReq> q = commands(c.agent);
  ASSERT_EQ(q.size(), 2u);
  expect_req(q[0], 'O', c.count);
  expect_req(q[1], 'I', "$H $P a1 b2 $PW DOCS EMP $LN $CN k###UPDATE###IGNORE###");
  // BUFFERED1 ends with step 4; a failed step 2 is cleaned up by step 3.
  forget_records(c.agent);
  ASSERT_EQ(run(watcher_import(c, "write_method = buffered1")), 0) << err_;
  q = commands(c.agent);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(std::string() + q[0].letter + q[1].letter + q[2].letter + q[3].letter, "T124");
  forget_records(c.agent);
  order(c.agent, "T.answer=5\n2.status=1\n2.answer=step two failed\n");
  EXPECT_EQ(run(watcher_import(c, "write_method = buffered1")), -1);
  EXPECT_STREQ(err_, "step two failed");
  q = commands(c.agent);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(std::string() + q[0].letter + q[1].letter + q[2].letter + q[3].letter, "T123");
}

TEST_F(Statements, OracleWithoutItsAgentImportsInOneRunOfItsWatcher) {
  const GwFamilyCase& c = gw_family_cases()[0];
  order(c.watcher, "COUNT.answer=5\n");
  ASSERT_EQ(run(watcher_import(c, "write_method = unbuffered2")), 0) << err_;
  std::vector<GwRun> r = program_runs(c.watcher);
  ASSERT_EQ(r.size(), 2u);
  expect_run(r[0], "COUNT", c.count, true);
  expect_run(r[1], "IMPORT", c.one_run, true);
}

// Texts and clauses a statement leaves out keep their places in what it
// sends: DB2 without its fourth text and without ON, an import without
// LIMIT, TIMELIMIT, LANGUAGE, CHARSET and HANDLING. A list that closed up
// around an empty value would hand the watcher the wrong value in every
// place after it. Program arguments carry the codes as 0, request files
// the names as empty lines.
const char kDb2BareNotify[] = "a1 b2 $PW '' T EMP 2 1 3 A EMP ID B EMP NO C EMP c1 PLAIN A c2 HTML B c3 AUTO C $H $P";

TEST_F(Statements, WhatAStatementLeavesOutIsSentEmptyInItsPlace) {
  order("vrx033.mod", "COUNT.answer=5\n");
  run_bare_db2_statements();
  if (HasFatalFailure()) return;
  std::vector<GwRun> r = program_runs("vrx033.mod");
  ASSERT_EQ(r.size(), 4u);
  expect_run(r[0], "CREATE", "a1 b2 $PW '' '' $H $P", true);
  expect_run(r[1], "NOTIFY", kDb2BareNotify, true);
  expect_run(r[2], "COUNT", "a1 b2 $PW EMP", true);
  expect_run(r[3], "IMPORT", "$H $P a1 b2 $PW DOCS T EMP 0 0 ''", true);
}

TEST_F(AgentStatements, WhatAStatementLeavesOutIsAnEmptyLineInItsPlace) {
  order("vrx052.mod", "T.answer=5\n");
  run_bare_db2_statements();
  if (HasFatalFailure()) return;
  std::vector<GwReq> q = commands("vrx052.mod");
  ASSERT_EQ(q.size(), 6u);
  expect_req(q[0], 'C', "a1 b2 $PW '' '' $H $P");
  expect_req(q[1], 'N', kDb2BareNotify);
  expect_req(q[2], 'T', "a1 b2 $PW EMP");
  expect_req(q[3], '1', "a1 b2 $PW EMP '' '' 0 $F");
  expect_req(q[4], '2', "$H T $P DOCS '' '' '' 0 $F");
  expect_req(q[5], '3', "a1 b2 $PW EMP '' '' 0 $F");
}

TEST_F(Statements, TargetsRunInTurnAndTheFirstFailureEndsTheImport) {
  ASSERT_EQ(run("create table U(A\tstring null) ;create gateway GU on U to mysql EMP format A = c1 ;"), 0) << err_;
  // The crawler's runs differ in their first composed entry, which names
  // the target table: the stand-in fails the run for U only.
  auto first_entry = [&](const char* table) {
    return spawned("-host 127.0.0.1 -port " + std::to_string(port_) + " -volume DOCS -table " + table);
  };
  const std::string u = first_entry("U");
  order("vrx024.mod", u + ".exit=5\n" + u + ".answer=no such table\n");
  EXPECT_EQ(run("import records from mysql ('a1', 'b2', 'pw3', 'd4') to T through GMYSQL, to U through GU, "
                "to T through GMYSQL ;"),
            -1);
  EXPECT_STREQ(err_, "no such table");
  std::vector<GwRun> r = program_runs("vrx024.mod");
  ASSERT_EQ(r.size(), 2u);  // the third target never ran
  EXPECT_EQ(r[0].args[1], first_entry("T"));
  EXPECT_EQ(r[1].args[1], u);
  // A second target whose gateway the ORACLE crawler cannot take ends the
  // import after the first target's run.
  EXPECT_EQ(run("import records from oracle ('b2', 'pw3', 'a1') to T through GORACLE, to T through GDB2 ;"), -1);
  EXPECT_STREQ(err_, "gateway type mismatch.");
  EXPECT_EQ(program_runs("vrx020.mod").size(), 1u);
}

TEST_F(Statements, AFailedNotesImportSaysWhyAndKeepsTheTime) {
  ASSERT_EQ(run("create gateway GN on T to notes 'names.nsf' format A = 'Subject' ;"), 0) << err_;
  const char* import = "import records from notes ('n1', 'n2', 'npw') to T through GN ;";
  struct Case {
    const char* orders;
    const char* message;  // null: not looked at
  } cases[] = {
      {"exit=3\n", "failed to run NOTES module (00000003)."},
      {"exit=3\nanswer=no such database\n", "no such database"},
      // A time printed by a run that failed is no time of an import.
      {"exit=3\nanswer=20250101000000\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    order("vrx030.mod", c.orders);
    EXPECT_EQ(run(import), -1);
    if (c.message != nullptr) {
      EXPECT_STREQ(err_, c.message);
    }
  }
  // The gateway is still new: the next import is a full one, no count.
  order("vrx030.mod", "answer=20240102030405\n");
  ASSERT_EQ(run(import), 0) << err_;
  EXPECT_EQ(program_runs("vrx030.mod").size(), 4u);
  EXPECT_TRUE(program_runs("vrx031.mod").empty());
}

// The current volume an aggregated one (its member need not answer: the
// refusals come before anything opens).
class AggregatedStatements : public Statements {
 protected:
  void SetUp() override {
    extra_conf_ += "VOLUME = web, { //127.0.0.1:1/docs }\n";
    Statements::SetUp();
  }
};

TEST_F(AggregatedStatements, TableStatementsAreRefusedAndWatcherCommandsRun) {
  ASSERT_EQ(run("use volume web ;"), 0) << err_;
  order("vrx033.mod", "COUNT.answer=5\n");
  for (const std::string& text :
       {std::string("create gateway G2 on T to mysql EMP format A = c1 ;"), std::string("drop gateway GDB2 on T ;"),
        std::string("import records from mysql ('a1', 'b2', 'pw3', 'd4') to T through GMYSQL ;"),
        std::string("import records using watcher from ") + kDb2Bare + " to T through GDB2 ;", bare_notify()}) {
    EXPECT_EQ(run(text), -1) << text;
    EXPECT_STREQ(err_, "not applicable to aggregated tables.") << text;
  }
  EXPECT_TRUE(runs("vrx024.mod").empty());
  EXPECT_TRUE(runs("vrx033.mod").empty());
  // A watcher command names no volume.
  ASSERT_EQ(run(std::string("create watcher at ") + kDb2Bare + " ;"), 0) << err_;
  EXPECT_EQ(program_runs("vrx033.mod").size(), 1u);
  // DOCS's table kept its gateways as they were.
  ASSERT_EQ(run("use volume DOCS ;"), 0) << err_;
  EXPECT_EQ(run("drop gateway GDB2 on T ;"), 0) << err_;
  EXPECT_LT(run("drop gateway G2 on T ;"), 0);
}

}  // namespace
