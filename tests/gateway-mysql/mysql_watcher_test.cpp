// The MYSQL watcher in program mode (vrx059.mod) and agent mode
// (vrx058.mod), against a MariaDB server of the test's own and
// tqv-engined: after inserts, updates and deletes at the source, buffered
// and one-run imports leave the engine table equal to the source table;
// a step 2 that fails half-way loses nothing; DROP leaves no tqv_ table or
// trigger. The agent starts once, ends at Q, serves only its own user and
// is started anew after it was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/gateway-mysql/agent_client.h"
#include "tests/gateway-mysql/gateway_fixture.h"
#include "tests/tqv-test-unix.h"

namespace {

using namespace gwmy;

struct Answer {
  bool ok = false;
  std::string text;
};

// One mode of the watcher: how a command with its list reaches it.
class MysqlWatcher : public GatewayServers, public ::testing::WithParamInterface<bool> {
 protected:
  bool agent_mode() const { return GetParam(); }
  void SetUp() override {
    table_ = std::string(agent_mode() ? "AG" : "PG") + std::to_string(++tables_);
    source_ = "src_" + table_;
    make_table(table_);
    make_watched_source(source_);
    if (agent_mode()) {
      port_ = tqvFreePort();
      const ProgramRun start = run_program(program("vrx058.mod"), {"vrx058.mod", std::to_string(port_), "mysql.log",
                                                                   tqvTestPath("TQV_DATA_DIR")},
                                           std::nullopt, env(), "");
      ASSERT_EQ(start.status, 0);
    }
  }
  void TearDown() override {
    if (agent_mode()) agent_request(runtime(), port_, 'Q', {});
  }

  // The programs' private runtime folder: $XDG_RUNTIME_DIR/tqv.
  static std::string runtime() { return root_->dir + "/tqv"; }
  std::vector<std::string> connection() const {
    return {server_->socket(), "tqv", server_->password(), "src"};
  }
  // A command with its list; c3 (the password) is the list's third value.
  Answer command(const char* word, char letter, std::vector<std::string> values, bool with_password = true) {
    Answer a;
    if (agent_mode()) {
      const AgentReply r = agent_request(runtime(), port_, letter, values);
      a.ok = r.answered && r.status == 0;
      a.text = r.answer;
      last_status_ = r.status_line;
      return a;
    }
    std::optional<std::string> secret;
    if (with_password) {
      secret = values[2];
      values[2] = "(fd3)";
    }
    std::vector<std::string> argv = {"_vrx", word};
    argv.insert(argv.end(), values.begin(), values.end());
    argv.push_back(answer_path());
    const ProgramRun r = run_program(program("vrx059.mod"), argv, secret, env(), argv.back());
    a.ok = r.status == 0;
    a.text = r.answer;
    return a;
  }
  std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) const {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  const std::string L() const { return tqvTestPath("TQV_DATA_DIR"); }

  void create_and_notify() {
    Answer a = command("CREATE", 'C', with(connection(), {"127.0.0.1", engine_port(), L()}));
    ASSERT_TRUE(a.ok) << a.text;
    a = command("NOTIFY", 'N',
                with(connection(), {table_, source_, "1", "1", "4", "ID", source_, "id", "*", source_, "id", "PLAIN",
                                    "ID", "name", "PLAIN", "TITLE", "body", "PLAIN", "BODY", "note", "PLAIN", "NOTE",
                                    "127.0.0.1", engine_port(), L()}));
    ASSERT_TRUE(a.ok) << a.text;
  }
  std::string count() {
    Answer a = command("COUNT", 'T', with(connection(), {source_, L()}));
    EXPECT_TRUE(a.ok) << a.text;
    return a.text;
  }
  // The three steps over a step file the engine made, step 3 also after a
  // failed step 2; the step 2 answer.
  Answer buffered(const std::string& handling = "", long limit = 0) {
    const std::string step = root_->dir + "/step-" + table_;
    close(open(step.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    const auto source_list = with(connection(), {source_, "", "", std::to_string(limit), step, L(), ""});
    Answer a = command("BUFFERED_IMPORT_STEP1", '1', source_list);
    EXPECT_TRUE(a.ok) << a.text;
    Answer two = command("BUFFERED_IMPORT_STEP2", '2',
                         {"127.0.0.1", table_, engine_port(), "DOCS", "", "", handling, "0", step, L()}, false);
    a = command("BUFFERED_IMPORT_STEP3", '3', source_list);
    EXPECT_TRUE(a.ok) << a.text;
    unlink(step.c_str());
    return two;
  }
  std::vector<std::string> source_rows() { return watched_rows(source_); }
  void changes() { watched_changes(source_); }

  std::string table_, source_, last_status_;
  int port_ = 0;
  static int tables_;
};

int MysqlWatcher::tables_ = 0;

TEST_P(MysqlWatcher, BufferedImportsKeepTheTablesEqual) {
  create_and_notify();
  changes();
  EXPECT_EQ(count(), "15");
  Answer two = buffered();
  ASSERT_TRUE(two.ok) << two.text;
  EXPECT_EQ(records(table_), source_rows());
  EXPECT_EQ(record_count(table_), 8);
  // Nothing changed: nothing to count, and an import applies nothing.
  EXPECT_EQ(count(), "0");
  two = buffered();
  EXPECT_TRUE(two.ok) << two.text;
  EXPECT_EQ(records(table_), source_rows());
  // A key update is a delete and an insert; an update of a column the
  // gateway maps is seen too.
  ASSERT_EQ(server_->sql("UPDATE " + source_ + " SET id = 20 WHERE id = 1; UPDATE " + source_ +
                         " SET body = '새 본문' WHERE id = 5"),
            "");
  two = buffered();
  ASSERT_TRUE(two.ok) << two.text;
  EXPECT_EQ(records(table_), source_rows());
}

TEST_P(MysqlWatcher, AFailedStepTwoLosesNothing) {
  create_and_notify();
  changes();
  ASSERT_TRUE(buffered().ok);
  // Two new rows; the engine already holds the second's key, and HANDLING
  // says an insert of a present key fails: step 2 applies the first, fails
  // at the second, and step 3 removes only the first from the log.
  rows_with_a_present_key(source_, table_);
  Answer two = buffered("duplicate###INSERT###FAIL###");
  EXPECT_FALSE(two.ok);
  EXPECT_NE(two.text.find("1 records stored."), std::string::npos) << two.text;
  EXPECT_EQ(count(), "1");
  // The next import (inserts of present keys update) applies the rest.
  two = buffered();
  ASSERT_TRUE(two.ok) << two.text;
  EXPECT_EQ(count(), "0");
  EXPECT_EQ(records(table_), source_rows());
}

TEST_P(MysqlWatcher, LimitTakesTheOldestChangesFirst) {
  create_and_notify();
  changes();
  ASSERT_TRUE(buffered("", 4).ok);
  EXPECT_EQ(count(), "11");
  ASSERT_TRUE(buffered().ok);
  EXPECT_EQ(records(table_), source_rows());
}

TEST_P(MysqlWatcher, OneRunImportAndDropLeaveNothingBehind) {
  if (agent_mode()) GTEST_SKIP() << "the one-run import is a program mode of this family";
  create_and_notify();
  changes();
  // The one-run list carries the password fifth.
  std::vector<std::string> argv = {"_vrx", "IMPORT", "127.0.0.1", engine_port(), server_->socket(), "tqv", "(fd3)",
                                   "src", "", "DOCS", table_, source_, "0", "0", "", L(), answer_path()};
  const ProgramRun r =
      run_program(program("vrx059.mod"), argv, server_->password(), env(), argv.back());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(records(table_), source_rows());
  EXPECT_EQ(count(), "0");
  Answer a = command("DROP", 'D', with(connection(), {"127.0.0.1", engine_port(), L()}));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(server_->rows("SHOW TRIGGERS FROM src").empty());
  EXPECT_TRUE(server_->rows("SHOW TABLES FROM src LIKE 'tqv%'").empty());
}

TEST_P(MysqlWatcher, UnnotifyStopsLoggingRestartResumes) {
  create_and_notify();
  Answer a = command("UNNOTIFY", 'U', with(connection(), {source_, "127.0.0.1", engine_port(), L()}));
  ASSERT_TRUE(a.ok) << a.text;
  changes();
  EXPECT_EQ(count(), "0");
  a = command("RESTART", 'R', with(connection(), {source_, L()}));
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_EQ(server_->sql("UPDATE " + source_ + " SET note = 'x' WHERE id = 1"), "");
  EXPECT_EQ(count(), "1");
  a = command("DROP", 'D', with(connection(), {"127.0.0.1", engine_port(), L()}));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(server_->rows("SHOW TRIGGERS FROM src").empty());
}

TEST_P(MysqlWatcher, FailuresAnswerTheServersReason) {
  std::vector<std::string> bad = connection();
  bad[2] = "not-the-password";
  Answer a = command("CREATE", 'C', with(bad, {"127.0.0.1", engine_port(), L()}));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("Access denied"), std::string::npos) << a.text;
  EXPECT_EQ(a.text.find("not-the-password"), std::string::npos);
  // COUNT before CREATE: the server's word for the missing log.
  a = command("COUNT", 'T', with(connection(), {"nosuch", L()}));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("tqv_watch_log"), std::string::npos) << a.text;
}

// The agent process itself: one a port, ended by Q, replaced after a kill,
// deaf to other users.
class MysqlAgentLife : public GatewayServers {
 protected:
  static std::string runtime() { return root_->dir + "/tqv"; }
  int start(int port) {
    return run_program(program("vrx058.mod"), {"vrx058.mod", std::to_string(port), "mysql.log", tqvTestPath("TQV_DATA_DIR")},
                       std::nullopt, env(), "")
        .status;
  }
  static bool gone(int pid) {
    const std::string stat = rpcfix::read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }
  static bool wait_gone(int pid) {
    for (int waited = 0; waited < 20000; waited += 20) {
      if (gone(pid)) return true;
      usleep(20000);
    }
    return false;
  }
};

TEST_F(MysqlAgentLife, StartsOnceEndsAtQuitAndAfterAKill) {
  const int port = tqvFreePort();
  ASSERT_EQ(start(port), 0);
  AgentReply p = agent_request(runtime(), port, 'P', {});
  ASSERT_TRUE(p.answered);
  EXPECT_EQ(p.status, 0);
  const int first = status_pid(p.status_line);
  ASSERT_GT(first, 0) << p.status_line;
  EXPECT_EQ(p.status_line, "DBWCSTAT E " + std::to_string(first) + "\n");
  // A second start while it runs starts nothing.
  ASSERT_EQ(start(port), 0);
  EXPECT_EQ(status_pid(agent_request(runtime(), port, 'P', {}).status_line), first);
  // Killed, it is replaced by the next start.
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_gone(first));
  ASSERT_EQ(start(port), 0);
  p = agent_request(runtime(), port, 'P', {});
  const int second = status_pid(p.status_line);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  // Q is answered, then the agent ends and its socket goes.
  p = agent_request(runtime(), port, 'Q', {});
  EXPECT_TRUE(p.answered);
  EXPECT_EQ(p.status, 0);
  EXPECT_TRUE(wait_gone(second));
  struct stat st;
  EXPECT_NE(stat((runtime() + "/dbwc-" + std::to_string(port) + ".sock").c_str(), &st), 0);
}

TEST_F(MysqlAgentLife, RefusesOtherUsersAndBadRequests) {
  const int port = tqvFreePort();
  ASSERT_EQ(start(port), 0);
  // A request naming a file outside dbwc/ or a link is answered as a
  // failure without touching it; a malformed request gets no reply.
  const std::string sentinel = root_->dir + "/sentinel";
  rpcfix::write_file(sentinel, "keep");
  ASSERT_EQ(symlink(sentinel.c_str(), (runtime() + "/dbwc/0000ABCD").c_str()), 0);
  {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    const std::string path = runtime() + "/dbwc-" + std::to_string(port) + ".sock";
    ASSERT_TRUE(tqvUnixAddress(path, &a)) << "socket path too long: " << path;
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const unsigned char msg[16] = {'D', 'B', 'W', 'C', 'C', '0', '0', '0', '0', 'A', 'B', 'C', 'D', 0, 0, 0};
    ASSERT_EQ(send(s, msg, 16, MSG_NOSIGNAL), 16);
    unsigned char reply[16];
    ASSERT_EQ(recv(s, reply, 16, MSG_WAITALL), 16);
    EXPECT_EQ(reply[4], 1);
    close(s);
  }
  EXPECT_EQ(rpcfix::read_file(sentinel), "keep");
  unlink((runtime() + "/dbwc/0000ABCD").c_str());
  if (geteuid() == 0) {
    // Another user's connection is closed unread.
    pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a;
      const std::string path = runtime() + "/dbwc-" + std::to_string(port) + ".sock";
      if (!tqvUnixAddress(path, &a)) _exit(4);
      // The runtime folder is closed to other users: not even a connect.
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(0);
      const unsigned char msg[16] = {'D', 'B', 'W', 'C', 'P', '0', '0', '0', '0', '0', '0', '0', '1', 0, 0, 0};
      send(s, msg, 16, MSG_NOSIGNAL);
      unsigned char reply[16];
      _exit(recv(s, reply, 16, MSG_WAITALL) <= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(agent_request(runtime(), port, 'Q', {}).answered);
}

INSTANTIATE_TEST_SUITE_P(Modes, MysqlWatcher, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Agent" : "Program"; });

}  // namespace
