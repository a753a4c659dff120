// The schema executors and the interpreter on a running local engine: the
// modes of CREATE VOLUME, views, TRUNCATE TABLE with its total line, the
// refusal of aggregated volumes, RUN and ECHO, the dispatch of codes
// without an executor, the trace line of a failure, the statement loop
// without a link, and the kernel-level and client-level brackets at their
// edges.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/api/vrxc-query.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "client/statements/parse/vrx-statement.h"
#include "client/statements/run/vrx-context.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

struct Seen {
  std::string volume, output;
};
void record(const char*, const char* volume, const char* output, int length, int*, void* user) {
  ((std::vector<Seen>*)user)->push_back({volume, std::string(output, (size_t)length)});
}

// The volume file, and an aggregated volume web whose member no daemon
// serves.
class Exec : public LocalLink {
 protected:
  std::string more_conf() override {
    return volume_conf("file") + "VOLUME = web, { //127.0.0.1:1/docs }\nCREATE_VOLUME_BY_FORCE = " + by_force_ + "\n";
  }
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "", current_, text.c_str(), record, &seen_);
  }
  // Whether the volume file holds the table or view, through the kernel.
  bool exists(const char* name) {
    char msg[1024] = "";
    int session = 0, volume = 0, created = -1;
    EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
    EXPECT_EQ(ts_volume_open(msg, session, (char*)"file", 1, &volume), 0) << msg;
    EXPECT_EQ(ts_volume_table_created(msg, volume, (char*)name, &created), 0) << msg;
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
    return created == 1;
  }
  // n records of one int32 field into the table, in one call.
  void fill(const char* table, int n) {
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
    ASSERT_EQ(VRXC_BindMessage(s, msg_), 1);
    ASSERT_EQ(VRXC_OpenVolume(s, "file", 3, &v), 0) << msg_;
    ASSERT_EQ(VRXC_OpenTable(v, table, &t), 0) << msg_;
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++) texts.push_back(std::to_string(i));
    std::vector<char*> values;
    std::vector<int> lengths;
    for (std::string& x : texts) {
      values.push_back(x.data());
      lengths.push_back((int)x.size());
    }
    ASSERT_EQ(VRXC_BulkInsert(t, values.data(), lengths.data(), n, 1, 1), 0) << msg_;
    EXPECT_EQ(VRXC_CloseTable(t), 0);
    EXPECT_EQ(VRXC_CloseVolume(v), 0);
    EXPECT_EQ(VRXC_Disconnect(s), 0);
  }
  // Runs a node by itself with the interpreter's state of this fixture.
  int execute(T_VRX_STATEMENT& node, int run_depth = 0, int remote = 0) {
    VrxInterpreter in = {0, 0, 0, current_, current_, &output_, run_depth, remote};
    int rc = vrx_execute_statement(err_, &in, &node, 1);
    more_ = in.more;
    return rc;
  }
  void TearDown() override {
    vrx_out_free(&output_);
    LocalLink::TearDown();
  }
  std::string by_force_ = "NO";
  char current_[64] = "";
  std::vector<Seen> seen_;
  VrxOutput output_ = {};
  int more_ = -1;
};

class ExecByForce : public Exec {
 protected:
  ExecByForce() { by_force_ = "YES"; }
};

const char* kVolumeWithT = "create volume by force file ;use volume file ;create table T(A\tint32 null) ;";

TEST_F(Exec, CreateVolumeKeepsOrFormatsAsItsModeSays) {
  const struct {
    const char* text;
    int result;
    const char* message;
    bool table_kept;
  } cases[] = {
      {"create volume file ;", -1, "volume already created.", true},
      {"create volume if not exists file ;", 1, "", true},
      {"create volume by force file ;", 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(run(kVolumeWithT), 0) << err_;
    EXPECT_EQ(run(c.text), c.result);
    EXPECT_STREQ(err_, c.message);
    EXPECT_EQ(exists("T"), c.table_kept);
  }
  // A volume the configuration does not name: the kernel's refusal.
  EXPECT_LT(run("create volume if not exists nosuch ;"), 0);
  EXPECT_STRNE(err_, "");
}

TEST_F(ExecByForce, CreateVolumeWithoutAModeFormatsWhenTheSettingSaysSo) {
  ASSERT_EQ(run(kVolumeWithT), 0) << err_;
  EXPECT_EQ(run("create volume file ;"), 0) << err_;
  EXPECT_FALSE(exists("T"));
}

TEST_F(Exec, AggregatedVolumesAreRefusedBeforeAnythingOpens) {
  ASSERT_EQ(run("use volume web ;"), 0) << err_;
  EXPECT_STREQ(current_, "web");
  for (const char* text :
       {"create table T(A int32 null) ;", "drop table T ;", "drop table if exists T ;", "create index I on T (A) ;",
        "drop index I on T ;", "create view V as merge A, B ;", "drop view V ;", "drop view if exists V ;",
        "truncate table T ;"}) {
    EXPECT_EQ(run(text), -1) << text;
    EXPECT_STREQ(err_, "not applicable to aggregated tables.") << text;
  }
  EXPECT_EQ(run("create volume web ;"), -1);
  EXPECT_STREQ(err_, "not applicable to aggregated volumes.");
}

TEST_F(Exec, DropIfExistsOfWhatIsMissingSucceedsSilently) {
  ASSERT_EQ(run(kVolumeWithT), 0) << err_;
  for (const char* text : {"drop table if exists NOPE ;", "drop view if exists NOPE ;"}) {
    EXPECT_EQ(run(text), 0) << text;
    EXPECT_STREQ(err_, "") << text;
  }
  for (const char* text : {"drop table NOPE ;", "drop view NOPE ;", "drop index I on NOPE ;"}) {
    EXPECT_LT(run(text), 0) << text;
    EXPECT_STRNE(err_, "") << text;
  }
  EXPECT_EQ(run("drop table if exists T ;"), 0) << err_;
  EXPECT_FALSE(exists("T"));
}

TEST_F(Exec, ViewsMergeTablesOfOneSchema) {
  ASSERT_EQ(run("create volume by force file ;use volume file ;create table A(K\tint32 null) ;"
                "create table B(K\tint32 null) ;create table C(K\tstring null,L\tint32 null) ;"),
            0)
      << err_;
  ASSERT_EQ(run("create view V as merge A, /file/B ;"), 0) << err_;
  EXPECT_TRUE(exists("V"));
  EXPECT_LT(run("create view V as merge A ;"), 0);
  EXPECT_STRNE(err_, "");
  // A member of another schema: the kernel's comparison refuses the view.
  EXPECT_LT(run("create view W as merge A, C ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_FALSE(exists("W"));
  ASSERT_EQ(run("drop view V ;"), 0) << err_;
  EXPECT_FALSE(exists("V"));
  EXPECT_TRUE(exists("A"));
}

TEST_F(Exec, TruncateTableReportsTheRecordsItHeld) {
  ASSERT_EQ(run("create volume by force file ;use volume file ;create table N(N\tint32 null) ;"
                "create index N_N on N (N) ;"),
            0)
      << err_;
  const struct {
    int records;
    const char* message;
  } cases[] = {{0, "Total 0 record."}, {1, "Total 1 record."}, {1234, "Total 1,234 records."}};
  for (const auto& c : cases) {
    fill("N", c.records);
    ASSERT_EQ(run("truncate table N ;"), 0) << err_;
    EXPECT_STREQ(err_, c.message);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].output, "");
  }
  // The table is empty and keeps its index.
  ASSERT_EQ(run("truncate table N ;"), 0) << err_;
  EXPECT_STREQ(err_, "Total 0 record.");
  EXPECT_LT(run("drop index N_N on N ;drop index N_N on N ;"), 0);
  EXPECT_LT(run("truncate table NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_EQ(strstr(err_, "Total"), nullptr) << err_;
}

// A script file in the test's folder.
std::string script(const std::string& dir, const char* name, const char* text) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

TEST_F(Exec, RunCarriesOutAScriptAndPlacesItsFailures) {
  ASSERT_EQ(run("create volume by force file ;"), 0) << err_;
  T_VRX_STATEMENT node = {};
  node.code = VRX_RUN;
  std::string ok = script(dir_, "schema.vrx",
                          "/* the schema */\nuse volume file ;\ncreate table S(K\tint32 null) ;\n"
                          "create index S_K on S (K) ;\n");
  node.text = ok.data();
  vrx_out_append(&output_, "left over");
  ASSERT_EQ(execute(node), 0) << err_;
  EXPECT_TRUE(exists("S"));
  // The script's USE VOLUME holds after it; its outputs are not kept.
  EXPECT_STREQ(current_, "file");
  EXPECT_EQ(output_.length, 0);
  EXPECT_STREQ(output_.text, "");
  EXPECT_EQ(more_, 0);

  const struct {
    const char* name;
    const char* text;
    const char* message_start;
  } failures[] = {
      // A parse message carries its place already, and is not placed again.
      {"parse.vrx", ";\n;\n  bogus ;\n", "parse.vrx(3:7) unknown keyword 'bogus'."},
      // Any other failure is placed where the script stopped.
      {"exec.vrx", "use volume file ;\ndrop table NOPE ;\n", "exec.vrx(2:17) "},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    std::string path = script(dir_, f.name, f.text);
    node.text = path.data();
    EXPECT_LT(execute(node), 0);
    EXPECT_EQ(std::string(err_).rfind(f.message_start, 0), 0u) << err_;
    EXPECT_EQ(std::string(err_).find(f.name, 1), std::string::npos) << err_;
  }
  EXPECT_GT(strlen(err_), strlen("exec.vrx(2:17) ")) << err_;
  // A script run from scripts nested as deep as allowed is refused before
  // it is opened, so that a script that runs itself ends.
  std::string use = script(dir_, "use.vrx", "use volume file ;\n");
  node.text = use.data();
  EXPECT_EQ(execute(node, VRX_MAX_RUN_DEPTH - 1), 0) << err_;
  EXPECT_EQ(execute(node, VRX_MAX_RUN_DEPTH), -1);
  EXPECT_STREQ(err_, "too many nested RUN statements (at most 16).");
  // Short, so that the message names it whole wherever the tree lies.
  std::string missing = "/nonexistent/missing.vrx";
  node.text = missing.data();
  EXPECT_EQ(execute(node), -5);
  EXPECT_EQ(std::string(err_), "cannot open file '" + missing + "'.");
}

TEST_F(Exec, EchoWritesItsTextToTheTrace) {
  T_VRX_STATEMENT node = {};
  node.code = VRX_ECHO;
  node.text = (char*)"statement echo 7";
  ASSERT_EQ(execute(node), 0) << err_;
  EXPECT_NE(log_text().find("statement echo 7\n"), std::string::npos) << log_text();
}

TEST_F(Exec, CodesWithoutAnExecutorAndTheTraceLine) {
  ASSERT_EQ(run("create volume by force file ;use volume file ;"), 0) << err_;
  T_VRX_STATEMENT node = {};
  for (int code : {1004, 6005, 6006, 6008, 6017, 99999}) {
    node.code = code;
    EXPECT_EQ(execute(node), -1) << code;
    EXPECT_EQ(std::string(err_), "unknown VRX query " + std::to_string(code) + ".");
  }
  node.code = VRX_COPY_VOLUME;
  EXPECT_EQ(execute(node), -1);
  EXPECT_STREQ(err_, "volume not selected.");
  EXPECT_NE(log_text().find("COPY VOLUME/ volume not selected.\n"), std::string::npos) << log_text();
  // Without a current volume: the statements on tables, the volume
  // repairs, the watcher imports, the probes, the compound statement and
  // the text statements on tables are refused, and nothing is traced.
  current_[0] = 0;
  std::vector<int> needing = {1007, 1008, 2029, 2030, 4003, 4005, 6009, 8001, 8006, 12002};
  for (int code = 2000; code <= 2027; code++) needing.push_back(code);
  for (int code = 6010; code <= 6016; code++) needing.push_back(code);
  for (int code : needing) {
    T_VRX_STATEMENT bare = {};
    bare.code = code;
    EXPECT_EQ(execute(bare), -1) << code;
    EXPECT_STREQ(err_, "no volume selected.") << code;
  }
  EXPECT_EQ(log_text().find("DELETE/"), std::string::npos) << log_text();
  for (int code : {1002, 1003, 1005, 1006, 1009, 2028, 4000, 4001, 4002, 4004, 6000, 6001, 6002, 6003, 6004, 6005,
                   6007, 8002, 8003, 8004, 8005, 10000, 10001, 10002, 10005, 10006, 10007, 10008, 10009,
                   12003}) {
    T_VRX_STATEMENT bare = {};
    bare.code = code;
    // The reports, EXPAND QUERY (of the empty text), MONITOR THREADS, BUFFER
    // CACHE, WORKING MEMORY and HANDLES (all
    // of them when no kind is named), SYNC, ATTACH
    // SCHEDULE (of an entry without a name), SHOW CONF and RECONFIGURE (of
    // no settings) run without a volume; the others fail on the empty node.
    bool runs = code == 1003 || code == 6000 || code == 6002 || code == 8005 || code == 6003 || code == 6004 || code == 10000 || code == 10006 || code == 10007 ||
                code == 10008 || code == 10009;
    EXPECT_EQ(execute(bare), runs ? 0 : -1) << code;
    EXPECT_STRNE(err_, "no volume selected.") << code;
  }
  // A message of several lines is traced on one.
  strcpy(current_, "file");
  node.code = VRX_DROP_TABLE;
  node.args[0] = (intptr_t) "two\nlines";
  EXPECT_LT(execute(node), 0);
  ASSERT_NE(strchr(err_, '\n'), nullptr) << err_;
  std::string line = std::string("DROP TABLE/ ") + err_;
  for (char& c : line)
    if (c == '\n') c = ' ';
  EXPECT_NE(log_text().find(line + "\n"), std::string::npos) << log_text();
}

TEST_F(Exec, TheLoopWithoutALinkRunsInThisProcess) {
  char volume[64] = "";
  ASSERT_EQ(vrxc_query_local(err_, "", volume, "create volume by force file ;use volume file ;", record, &seen_), 0)
      << err_;
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].volume, "file");
  EXPECT_STREQ(volume, "file");
  // The volume buffer carries the volume into the next run.
  EXPECT_LT(vrxc_query_local(err_, "", volume, "drop table NOPE ;", nullptr, nullptr), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_STRNE(err_, "no volume selected.");
}

TEST_F(Exec, KernelBracketsAtTheirEdges) {
  ASSERT_EQ(run("create volume by force file ;"), 0) << err_;
  T_VOLSESS b;
  // A read bracket always has its transaction; an update bracket inside a
  // compound statement has none.
  volsess_init(&b, err_, "file", VOLSESS_READ, 0);
  ASSERT_EQ(volsess_open(&b), 0) << err_;
  EXPECT_EQ(b.in_transaction, 1);
  EXPECT_EQ(volsess_close(&b), 0) << err_;
  EXPECT_EQ(b.session, 0);
  volsess_init(&b, err_, "file", VOLSESS_WRITE, 0);
  ASSERT_EQ(volsess_open(&b), 0) << err_;
  EXPECT_EQ(b.in_transaction, 0);
  EXPECT_EQ(volsess_close(&b), 0) << err_;
  volsess_init(&b, err_, "", VOLSESS_READ, 1);
  EXPECT_EQ(volsess_open(&b), -1);
  EXPECT_STREQ(err_, "volume not selected.");
  // A rollback that fails is told after the statement's own message.
  for (const char* first : {"the statement's failure.", ""}) {
    volsess_init(&b, err_, "file", VOLSESS_WRITE, 1);
    ASSERT_EQ(volsess_open(&b), 0) << err_;
    ASSERT_EQ(b.in_transaction, 1);
    char msg[1024];
    ASSERT_EQ(ts_volume_eot(msg, b.volume), 0) << msg;
    strcpy(err_, first);
    EXPECT_EQ(volsess_abort(&b), 0);
    EXPECT_EQ(std::string(err_), std::string(first) + (first[0] ? "\n" : "") + "volume inconsistent.");
    EXPECT_EQ(b.volume, 0);
    EXPECT_EQ(b.session, 0);
  }
}

TEST_F(Exec, ClientBracketsOpenAndReleaseThroughTheClientOperations) {
  ASSERT_EQ(run(kVolumeWithT), 0) << err_;
  T_CLIENT_TBLSESS b;
  clitblsess_init(&b, err_, "file", VOLSESS_READ, "T");
  ASSERT_EQ(clitblsess_open(&b), 0) << err_;
  EXPECT_NE(b.session, 0);
  EXPECT_NE(b.volume, 0);
  EXPECT_NE(b.table, 0);
  int table = b.table, volume = b.volume;
  EXPECT_EQ(clitblsess_close(&b), 0) << err_;
  EXPECT_EQ(b.session + b.volume + b.table + b.volume_opened + b.table_opened, 0);
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  EXPECT_LT(vrxc_local_close_table(scratch, table), 0);
  EXPECT_LT(vrxc_local_close_volume(scratch, volume), 0);

  // A missing table: the open fails with its message, which the abort
  // keeps while it releases the session and the volume.
  clitblsess_init(&b, err_, "file", VOLSESS_WRITE, "NOPE");
  EXPECT_LT(clitblsess_open(&b), 0);
  std::string message = err_;
  EXPECT_NE(message, "");
  EXPECT_EQ(b.table, 0);
  volume = b.volume;
  int session = b.session;
  ASSERT_NE(volume, 0);
  EXPECT_EQ(clitblsess_abort(&b), 0);
  EXPECT_EQ(err_, message);
  EXPECT_LT(vrxc_local_close_volume(scratch, volume), 0);
  EXPECT_LT(vrxc_local_disconnect(scratch, session), 0);

  clitblsess_init(&b, err_, "", VOLSESS_READ, nullptr);
  EXPECT_EQ(clitblsess_open(&b), -1);
  EXPECT_STREQ(err_, "volume not selected.");
  // A volume bracket holds no table.
  T_CLIENT_VOLSESS v;
  clivolsess_init(&v, err_, "file", VOLSESS_WRITE);
  ASSERT_EQ(clivolsess_open(&v), 0) << err_;
  EXPECT_NE(v.volume, 0);
  EXPECT_EQ(v.table, 0);
  EXPECT_EQ(clivolsess_close(&v), 0) << err_;
  EXPECT_EQ(v.session + v.volume, 0);
}

}  // namespace
