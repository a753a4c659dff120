// The MYSQL gateway statements as a user gives them: through VRXC_Query to
// tqv-engined, which reads its gateway records, runs the crawler and the
// watcher programs (or starts and asks the agent) itself, with the
// password on their fd 3, and has them store into its own tables, against
// a MariaDB server of the test's own. The programs' own behaviour is
// tested by their vectors in the other files of this folder; here it is
// the engine's road to them: the statements' words, the gateway's fields,
// the answers shown to the user, the agent's life with the engine's.
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway-mysql/gateway_fixture.h"
#include "tests/gateway-mysql/korean_rows.h"

namespace {

using namespace gwmy;

constexpr int kRows = 1000;
constexpr int kNullEvery = 10;

// Every file of a folder tree, skipping the MariaDB server's own folders.
void files_under(const std::string& dir, std::vector<std::string>* out) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename();
    if (it->is_directory() && (name == "data" || name == "mytmp")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out->push_back(it->path());
  }
}

class MysqlStatements : public GatewayServers {
 protected:
  static void SetUpTestSuite() {
    start_servers("", true);
    if (HasFatalFailure()) return;
    paragraphs_ = korean_paragraphs(kRows);
    ASSERT_EQ(paragraphs_.size(), static_cast<size_t>(kRows)) << "no Korean pages (gnome-user-docs)";
    fill_source("src", paragraphs_, kNullEvery);
  }
  // An engine table with a MYSQL gateway G<table> of the outside table
  // mapping ID, TITLE, BODY, NOTE from the columns given.
  static void table_with_gateway(const std::string& table, const std::string& outside, const std::string& columns) {
    make_table(table);
    ASSERT_EQ(query("use volume DOCS ;create gateway G" + table + " on " + table + " to mysql " + outside + " format " +
                    columns + " ;"),
              0);
  }
  static std::string import(const std::string& table, const std::string& password, const std::string& tail, int* rc) {
    std::string message;
    *rc = statement("use volume DOCS ;import records from " + at_server(password) + " to " + table + " through G" +
                        table + tail + " ;",
                    &message);
    return message;
  }

  static std::vector<std::string> paragraphs_;
};

std::vector<std::string> MysqlStatements::paragraphs_;

constexpr const char* kColumns = "ID = id, TITLE = title, BODY = body, NOTE = note";

TEST_F(MysqlStatements, ImportRecordsStoresEveryRowSearchably) {
  table_with_gateway("ALLROWS", "src", kColumns);
  int rc = 0;
  const std::string message = import("ALLROWS", server_->password(), "", &rc);
  ASSERT_EQ(rc, 0) << message;
  EXPECT_EQ(record_count("ALLROWS"), kRows);
  bool seen = false;
  for (const std::string& row : records("ALLROWS"))
    if (row.rfind("10|", 0) == 0) {
      seen = true;
      // Byte for byte, the NULL note empty.
      EXPECT_EQ(row, "10|제목 10|" + paragraphs_[9] + "|");
    }
  EXPECT_TRUE(seen);
  for (const char* word : {"설정", "파일", "사용"}) EXPECT_GT(matches("ALLROWS", word), 0) << word;
}

TEST_F(MysqlStatements, TheServerIsReachedOverTcpToo) {
  table_with_gateway("OVERTCP", "src", kColumns);
  std::string message;
  ASSERT_EQ(statement("use volume DOCS ;import records from mysql ('127.0.0.1:" + std::to_string(server_->tcp_port()) +
                          "', 'tqv', '" + server_->password() + "', 'src') to OVERTCP through GOVERTCP select 'id <= 100' ;",
                      &message),
            0)
      << message;
  EXPECT_EQ(record_count("OVERTCP"), 100);
}

TEST_F(MysqlStatements, AWrongPasswordStoresNothingAndIsNowhereToBeRead) {
  table_with_gateway("DENIED", "src", kColumns);
  const std::string wrong = "Wr0ng-" + random_password();
  int rc = 0;
  const std::string message = import("DENIED", wrong, "", &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(message.find("Access denied"), std::string::npos) << message;
  EXPECT_EQ(message.find(wrong), std::string::npos) << message;
  EXPECT_EQ(record_count("DENIED"), 0);
  // Neither the wrong password nor the right one, which the other tests
  // gave, is in a file of the engine's, the programs' or the agents'
  // (the logs, the answers, the runtime folder) after the runs.
  std::vector<std::string> files;
  files_under(root_->dir, &files);
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    const std::string text = rpcfix::read_file(f);
    EXPECT_EQ(text.find(wrong), std::string::npos) << f;
    EXPECT_EQ(text.find(server_->password()), std::string::npos) << f;
  }
}

TEST_F(MysqlStatements, TheSelectTextIsAConditionOnly) {
  table_with_gateway("FEW", "src", kColumns);
  int rc = 0;
  std::string message = import("FEW", server_->password(), " select 'id < 10'", &rc);
  ASSERT_EQ(rc, 0) << message;
  EXPECT_EQ(record_count("FEW"), 9);
  table_with_gateway("INJECT", "src", kColumns);
  message = import("INJECT", server_->password(), " select '1=1; DROP TABLE src'", &rc);
  EXPECT_EQ(rc, -1) << message;
  EXPECT_NE(message.find("0 records stored."), std::string::npos) << message;
  EXPECT_EQ(record_count("INJECT"), 0);
  EXPECT_EQ(server_->rows("SELECT COUNT(*) FROM src"), (std::vector<std::string>{"1000"}));
}

TEST_F(MysqlStatements, NamesTheServerQuotesAndOperationsByKey) {
  // Reserved words of the server as the outside table's and a column's
  // names: the crawler quotes them.
  ASSERT_EQ(server_->sql("CREATE TABLE `order` (id INT PRIMARY KEY, `select` VARCHAR(20), body TEXT);"
                         "INSERT INTO `order` VALUES (1, 's1', '첫째 본문'), (2, 's2', '둘째 본문')"),
            "");
  table_with_gateway("ORDERS", "order", "ID = id, TITLE = select, BODY = body");
  int rc = 0;
  std::string message = import("ORDERS", server_->password(), "", &rc);
  ASSERT_EQ(rc, 0) << message;
  EXPECT_EQ(records("ORDERS"), (std::vector<std::string>{"1|s1|첫째 본문|", "2|s2|둘째 본문|"}));
  ASSERT_EQ(server_->sql("UPDATE `order` SET `select` = 'new' WHERE id = 2"), "");
  message = import("ORDERS", server_->password(), " select 'id = 2' operation update", &rc);
  ASSERT_EQ(rc, 0) << message;
  message = import("ORDERS", server_->password(), " select 'id = 1' operation delete", &rc);
  ASSERT_EQ(rc, 0) << message;
  EXPECT_EQ(records("ORDERS"), (std::vector<std::string>{"2|new|둘째 본문|"}));
  // A backtick is no part of a name of the statements: such a gateway is
  // refused as it is written.
  EXPECT_EQ(statement("use volume DOCS ;create gateway GWEIRD on ORDERS to mysql we`ird format ID = id ;", &message),
            -1);
  EXPECT_NE(message.find("'`' not allowed for an identifier."), std::string::npos) << message;
}

// The watcher statements of one mode: program mode (no agent port) or
// agent mode (MYSQL's agent port in the engine's configuration).
class MysqlWatcherStatements : public GatewayServers {
 protected:
  static void start(bool agent) {
    agent_port_ = agent ? tqvFreePort() : 0;
    start_servers(agent ? "DATABASE_CONNECTION_AGENT = MYSQL, " + std::to_string(agent_port_) + "\n" : "");
  }
  void SetUp() override {
    table_ = "W" + std::to_string(++tables_) + (agent_port_ != 0 ? "A" : "P");
    source_ = "src_" + table_;
    make_watched_source(source_);
    make_table(table_);
    ASSERT_EQ(query("use volume DOCS ;create gateway G" + table_ + " on " + table_ + " to mysql " + source_ +
                    " format ID = id, TITLE = name, BODY = body, NOTE = note ;"),
              0);
  }
  int run(const std::string& text) {
    int rc = statement("use volume DOCS ;" + text, &message_);
    return rc;
  }
  std::string import_text(const std::string& tail) const {
    return "import records using watcher from " + at_server(server_->password()) + " to " + table_ + " through G" +
           table_ + tail + " ;";
  }
  void watch() {
    ASSERT_EQ(run("create watcher at " + at_server(server_->password()) + " ;"), 0) << message_;
    ASSERT_EQ(run("notify watcher at " + at_server(server_->password()) + " get key field ID from " + source_ +
                  ".id get view field * from " + source_ + " put to G" + table_ + " of " + table_ + " ;"),
              0)
        << message_;
  }
  void changes() { watched_changes(source_); }
  std::vector<std::string> source_rows() { return watched_rows(source_); }

  // The watcher statements from CREATE to DROP: buffered and one-run
  // imports (and UPDATE ... WATCHING) after inserts, updates and deletes;
  // an import with nothing to do; a step 2 that fails, and the next
  // import applying every change.
  void whole_life() {
    watch();
    changes();
    ASSERT_EQ(run(import_text(" write_method = buffered")), 0) << message_;
    EXPECT_EQ(records(table_), source_rows());
    EXPECT_EQ(record_count(table_), 8);
    // Nothing changed since.
    ASSERT_EQ(run(import_text(" write_method = buffered")), 0) << message_;
    EXPECT_EQ(records(table_), source_rows());
    // The import's other form, UPDATE ... WATCHING.
    ASSERT_EQ(server_->sql("UPDATE " + source_ + " SET note = 'w' WHERE id = 7; DELETE FROM " + source_ +
                           " WHERE id = 8"),
              "");
    ASSERT_EQ(run("update " + table_ + " watching " + at_server(server_->password()) + " through G" + table_ +
                  " write_method = buffered ;"),
              0)
        << message_;
    EXPECT_EQ(records(table_), source_rows());
    // The one-run import (in agent mode this family's imports are all
    // buffered): a key change and a column update.
    ASSERT_EQ(server_->sql("UPDATE " + source_ + " SET id = 20 WHERE id = 1; UPDATE " + source_ +
                           " SET body = '새 본문' WHERE id = 5"),
              "");
    ASSERT_EQ(run(import_text("")), 0) << message_;
    EXPECT_EQ(records(table_), source_rows());
    // HANDLING says an insert of a present key fails.
    rows_with_a_present_key(source_, table_);
    EXPECT_EQ(run(import_text(" write_method = buffered handling 'duplicate' on insert by fail")), -1);
    EXPECT_NE(message_.find("1 records stored."), std::string::npos) << message_;
    // The next import, where an insert of a present key updates, applies
    // the rest.
    ASSERT_EQ(run(import_text(" write_method = buffered")), 0) << message_;
    EXPECT_EQ(records(table_), source_rows());
    ASSERT_EQ(run("drop watcher at " + at_server(server_->password()) + " ;"), 0) << message_;
    EXPECT_TRUE(server_->rows("SHOW TRIGGERS FROM src").empty());
    EXPECT_TRUE(server_->rows("SHOW TABLES FROM src LIKE 'tqv%'").empty());
  }

  std::string table_, source_, message_;
  static int agent_port_;
  static int tables_;
};

int MysqlWatcherStatements::agent_port_ = 0;
int MysqlWatcherStatements::tables_ = 0;

class MysqlWatcherProgramStatements : public MysqlWatcherStatements {
 protected:
  static void SetUpTestSuite() { start(false); }
};

TEST_F(MysqlWatcherProgramStatements, FromCreateToDrop) { whole_life(); }

TEST_F(MysqlWatcherProgramStatements, AWrongPasswordIsTheServersReason) {
  EXPECT_EQ(run("create watcher at " + at_server("not-the-password") + " ;"), -1);
  EXPECT_NE(message_.find("Access denied"), std::string::npos) << message_;
  EXPECT_EQ(message_.find("not-the-password"), std::string::npos) << message_;
}

// Agent mode: the engine starts the agent vrx058.mod itself, once, asks it
// over its socket, starts a new one after it died, and ends it when the
// engine ends.
class MysqlAgentStatements : public MysqlWatcherStatements {
 protected:
  static void SetUpTestSuite() { start(true); }

  // The agents of this suite's engine: processes of the agent module whose
  // runtime folder is this suite's.
  static std::vector<int> agents() {
    std::vector<int> out;
    char module[PATH_MAX];
    if (realpath((std::string(tqvTestPath("TQV_DATA_DIR")) + "/vrx058.mod").c_str(), module) == nullptr) return out;
    const std::string mark = "XDG_RUNTIME_DIR=" + root_->dir;
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
      const int pid = atoi(e->d_name);
      if (pid <= 0) continue;
      char exe[PATH_MAX];
      const std::string base = "/proc/" + std::to_string(pid);
      ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
      if (n <= 0) continue;
      exe[n] = 0;
      if (strcmp(exe, module) != 0) continue;
      const std::string stat = rpcfix::read_file(base + "/stat");
      if (stat.find(") Z ") != std::string::npos) continue;
      const std::string environ = rpcfix::read_file(base + "/environ");
      if (environ.find(mark + std::string(1, '\0')) != std::string::npos) out.push_back(pid);
    }
    closedir(d);
    return out;
  }
  static bool no_agents_within(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (agents().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(MysqlAgentStatements, FromCreateToDrop) {
  whole_life();
  // Every statement went to one agent.
  EXPECT_EQ(agents().size(), 1u);
}

TEST_F(MysqlAgentStatements, AnAgentKilledMidCommandFailsItAndTheNextStartsAnother) {
  watch();
  changes();
  const std::vector<int> before = agents();
  ASSERT_EQ(before.size(), 1u);
  // The watcher's log is locked, so that the agent's count waits inside
  // the server while the import's request is open.
  ASSERT_EQ(server_->sql("LOCK TABLES tqv_watch_log WRITE"), "");
  int rc = 0;
  std::string message;
  std::thread importer([&] { rc = statement("use volume DOCS ;" + import_text(" write_method = buffered"), &message); });
  bool waiting = false;
  for (int waited = 0; waited < 30000 && !waiting; waited += 50) {
    for (const std::string& row : server_->rows("SELECT STATE FROM information_schema.PROCESSLIST WHERE USER = 'tqv'"))
      if (row.find("lock") != std::string::npos) waiting = true;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waiting);
  kill(before[0], SIGKILL);
  importer.join();
  ASSERT_EQ(server_->sql("UNLOCK TABLES"), "");
  EXPECT_EQ(rc, -1) << message;
  EXPECT_TRUE(root_->trace_has("database agent not alive.")) << root_->trace();
  // The next command starts a new agent, and the changes are all there.
  ASSERT_EQ(run(import_text(" write_method = buffered")), 0) << message_;
  EXPECT_EQ(records(table_), source_rows());
  const std::vector<int> after = agents();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  ASSERT_EQ(run("drop watcher at " + at_server(server_->password()) + " ;"), 0) << message_;
}

TEST_F(MysqlAgentStatements, TheEnginesEndEndsTheAgent) {
  ASSERT_EQ(run("create watcher at " + at_server(server_->password()) + " ;"), 0) << message_;
  ASSERT_EQ(agents().size(), 1u);
  stop_engine();
  EXPECT_TRUE(no_agents_within(20000));
  start_engine(false);
  ASSERT_EQ(run("drop watcher at " + at_server(server_->password()) + " ;"), 0) << message_;
}

}  // namespace
