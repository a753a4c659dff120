// The agent exchange against the stand-in agent: what the engine reads of
// a reply and when, hostile replies, the waits on a working, silent, dying
// or impostor agent, and the agent's start, probe and stop.
#include <gtest/gtest.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-family.h"
#include "client/gateways/gw-gateways.h"
#include "sys/sy-clock.h"
#include "tests/gateways/gw_fixture.h"

namespace {

constexpr int kMysqlPort = 17201;
constexpr int kDb2Port = 17202;
constexpr const char* kDrop = "drop watcher at mysql ('h', 'u', 'pw', 'd') ;";

// Orders for the drop command (D) alone, so that the probes before it
// keep finding the agent.
std::string d_only(const std::string& orders) {
  std::string out;
  size_t at = 0;
  while (at < orders.size()) {
    size_t end = orders.find('\n', at);
    if (end == std::string::npos) end = orders.size();
    out += "D." + orders.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

class Agents : public GatewayEngine {
 protected:
  std::string agent_wait_ = "120 SEC";  // AGENT_WAIT_TIME

  void SetUp() override {
    extra_conf_ += "DATABASE_CONNECTION_AGENT = MYSQL, " + std::to_string(kMysqlPort) +
                   "\nDATABASE_CONNECTION_AGENT = DB2, " + std::to_string(kDb2Port) + ", db2agent.log\n" +
                   "PEER_WAIT_TIME = 30\nAGENT_WAIT_TIME = " + agent_wait_ + "\n";
    GatewayEngine::SetUp();
  }
  std::string folder() { return dir_ + "/run/tqv/dbwc"; }
  std::vector<std::string> left_in_folder() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder())) out.push_back(e.path().filename());
    return out;
  }
  // The engine clock's milliseconds a statement took.
  int64_t timed(const char* text, int* rc) {
    int64_t start = sy_clock_ms();
    *rc = run(text);
    return sy_clock_ms() - start;
  }
};

TEST_F(Agents, ARepliesAnswerIsReadOnlyWhenItsLetterOrStatusAsks) {
  // Status 0 to a watcher command: nothing read, the named file left alone.
  order("vrx058.mod", "D.answer=not for the engine\n");
  ASSERT_EQ(run(kDrop), 0) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(left_in_folder().size(), 1u);
  std::filesystem::remove_all(folder());
  // A count's answer is read and removed on success too.
  ASSERT_EQ(run("create table T(A\tstring null) ;create gateway G on T to mysql EMP format A = c1 ;"), 0) << err_;
  order("vrx058.mod", "T.answer=0\n");
  ASSERT_EQ(run("import records using watcher from mysql ('h', 'u', 'pw', 'd') to T through G ;"), 0) << err_;
  EXPECT_STREQ(err_, "0");
  EXPECT_TRUE(left_in_folder().empty());
  struct Case {
    const char* orders;
    const char* message;
  } cases[] = {
      {"status=1\nanswer=watcher unknown\n", "watcher unknown"},
      // A failure without a text of its own.
      {"status=1\n", "agent command execution failed."},
      {"magic=DBWX\n", "invalid response format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    order("vrx058.mod", d_only(c.orders));
    EXPECT_EQ(run(kDrop), -1);
    EXPECT_STREQ(err_, c.message);
    EXPECT_TRUE(left_in_folder().empty());
  }
  // A failure naming a file that is not there.
  order("vrx058.mod", "D.status=1\nD.name=nosuch\n");
  EXPECT_EQ(run(kDrop), -1);
  EXPECT_EQ(std::string(err_).rfind("cannot open file '", 0), 0u) << err_;
  EXPECT_NE(strstr(err_, "nosuch"), nullptr) << err_;
}

TEST_F(Agents, HostileAnswerNamesTouchNoOtherFileAndNeverBlock) {
  std::string sentinel = dir_ + "/run/tqv/x";
  std::string linked = dir_ + "/sentinel";
  write(sentinel, "keep me");
  write(linked, "keep me too");
  struct Case {
    std::string orders;
    const char* message;  // null: "cannot open file ..."
  } cases[] = {
      {"status=1\nname=../x\n", "invalid response format."},
      {"status=1\nname=.hidden\n", "invalid response format."},
      {"status=1\nname=a/b\n", "invalid response format."},
      {"status=1\nnozero=1\n", "invalid response format."},
      {"status=1\nlink=" + linked + "\n", nullptr},
      {"status=1\nfifo=1\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    order("vrx058.mod", d_only(c.orders));
    EXPECT_EQ(run(kDrop), -1);
    if (c.message != nullptr)
      EXPECT_STREQ(err_, c.message);
    else
      EXPECT_EQ(std::string(err_).rfind("cannot open file '", 0), 0u) << err_;
  }
  EXPECT_EQ(read(sentinel), "keep me");
  EXPECT_EQ(read(linked), "keep me too");
}

// Whether a request file of the folder shows the state.
bool shows_state(const std::string& folder, char state) {
  const std::string line = std::string("DBWCSTAT ") + state + " ";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (GatewayEngine::read(e.path()).rfind(line, 0) == 0) return true;
  return false;
}

// An engine whose agent deadline lies far past any wait of the test: the
// stand-in holds the request in its state until the test opens the gate,
// and the test opens it after three peer waits of its own, however late it
// saw the state, with no deadline to come before.
class LongAgentCommand : public Agents {
 protected:
  void SetUp() override {
    agent_wait_ = "86400 SEC";
    Agents::SetUp();
  }
};

TEST_F(LongAgentCommand, IsWaitedForWhileTheAgentWorksOnIt) {
  // The agent is started on the real clock: its start run is given 30 s,
  // which at a hundred times (300 ms) a loaded machine's program did not
  // always meet.
  ASSERT_EQ(run(kDrop), 0) << err_;
  // PEER_WAIT_TIME is 30 s of an engine clock that runs 20 times faster.
  SyClockSpeedScope fast(20);
  std::string gate = dir_ + "/gate-busy";
  order("vrx058.mod", "D.busy_until=" + gate + "\n");
  int rc = 1;
  int64_t took = 0;
  std::thread command([&] { took = timed(kDrop, &rc); });
  for (int i = 0; i < 3000 && !shows_state(folder(), 'B'); i++) usleep(10000);
  // Three peer waits in that state; the engine, had it not looked at the
  // state, would have given up at the first.
  sy_sleep_ms(3 * 30000);
  write(gate, "");
  command.join();
  EXPECT_EQ(rc, 0) << err_;
  EXPECT_GE(took, 3 * 30000);
  order("vrx058.mod", "");
}

TEST_F(LongAgentCommand, AFinishedAgentIsGivenOnePeerWaitMoreForItsReply) {
  ASSERT_EQ(run(kDrop), 0) << err_;  // started on the real clock, as above
  SyClockSpeedScope fast(20);
  // Finished, its reply sent only once the engine has looked at the
  // request file: what a look between the agent's last status and its
  // reply finds. The test reads no request file here, since any read
  // counts as the look.
  order("vrx058.mod", "D.finished_read=1\n");
  int rc = 1;
  int64_t took = timed(kDrop, &rc);
  EXPECT_EQ(rc, 0) << err_;
  EXPECT_GE(took, 30000);
  // Finished and silent after it: given up one peer wait after the look
  // that found it finished, not at the agent wait time of a day.
  std::string gate = dir_ + "/gate-finished";
  order("vrx058.mod", "D.finished_until=" + gate + "\n");
  took = timed(kDrop, &rc);
  write(gate, "");
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(err_, "remote host not responded (C702).");
  EXPECT_GE(took, 2 * 30000);
  EXPECT_LT(took, 20 * 30000);
  order("vrx058.mod", "");
}

TEST_F(Agents, AnAgentThatNeverEndsItsRequestIsGivenUpAtTheAgentWaitTime) {
  ASSERT_EQ(run(kDrop), 0) << err_;  // started on the real clock, as above
  SyClockSpeedScope fast(20);
  order("vrx058.mod", "D.silent=1\n");
  int rc = 0;
  int64_t took = timed(kDrop, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(err_, "remote host not responded (C702).");
  EXPECT_GE(took, 120000);
  EXPECT_NE(log_text().find("database agent not responding."), std::string::npos);
  order("vrx058.mod", "");  // so that the engine's end quits it at once
}

TEST_F(Agents, OnlyTheAgentsOwnProcessExtendsTheWait) {
  ASSERT_EQ(run(kDrop), 0) << err_;
  // The bounds below are waits of the engine clock, which counts a loaded
  // machine's delays too: at ten times a real second of them is 10 s of
  // the clock, well inside the bounds' margins (at a hundred times they
  // were 100 s).
  SyClockSpeedScope fast(10);
  // A status line naming a live process of this user that is not the
  // agent (this test) ends the wait at the first silence.
  order("vrx058.mod", "D.silent=1\nD.status_pid=" + std::to_string(getpid()) + "\n");
  int rc = 0;
  int64_t took = timed(kDrop, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(err_, "remote host not responded (C702).");
  EXPECT_LT(took, 2 * 30000);
  EXPECT_NE(log_text().find("database agent not alive."), std::string::npos);
  // No status at all: the wait ends after its unanswered polls.
  order("vrx058.mod", "D.silent=1\nD.nostatus=1\n");
  took = timed(kDrop, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_LT(took, 120000);
  EXPECT_NE(log_text().find("database agent not activated."), std::string::npos);
  order("vrx058.mod", "");
}

// A status line naming another live agent process of ours (a second agent
// of the same module, on a port of its own), not the socket's peer: the
// reply would come from the peer, so the status keeps the engine waiting
// no more than a stranger's does, and the peer is refused at the first
// silence instead of being waited for up to the agent wait time.
TEST_F(Agents, AStatusOfAnotherAgentProcessRefusesThePeer) {
  ASSERT_EQ(run(kDrop), 0) << err_;
  const std::string module = data_ + "/vrx058.mod", other_port = std::to_string(kMysqlPort + 90);
  const char* argv[] = {"vrx058.mod", other_port.c_str(), "other.log", data_.c_str(), nullptr};
  pid_t start = 0;
  ASSERT_EQ(posix_spawn(&start, module.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int st = 0;
  ASSERT_EQ(waitpid(start, &st, 0), start);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  const std::vector<int> pids = agent_pids("vrx058.mod");
  ASSERT_EQ(pids.size(), 2u);
  ASSERT_TRUE(gw_agent_alive(*gw_family(GW_MYSQL), pids[1]));
  SyClockSpeedScope fast(10);  // as in the test above
  order("vrx058.mod", "D.silent=1\nD.status_pid=" + std::to_string(pids[1]) + "\n");
  int rc = 0;
  int64_t took = timed(kDrop, &rc);
  EXPECT_EQ(rc, -1);
  const std::string text = err_, refused = " (peer is not the agent of the request) (C1902).";
  EXPECT_EQ(text.rfind("cannot connect to ", 0), 0u) << text;
  EXPECT_TRUE(text.size() > refused.size() && text.compare(text.size() - refused.size(), refused.size(), refused) == 0)
      << text;
  EXPECT_LT(took, 2 * 30000);
  order("vrx058.mod", "");
}

TEST_F(Agents, AnAgentThatDiesFailsItsCommandAndTheNextStartsAnother) {
  ASSERT_EQ(run(kDrop), 0) << err_;
  {
    SyClockSpeedScope fast(100);
    order("vrx058.mod", "D.die=1\n");
    EXPECT_EQ(run(kDrop), -1);
    EXPECT_STREQ(err_, "remote host not responded (C702).");
    EXPECT_NE(log_text().find("database agent not alive."), std::string::npos);
  }
  order("vrx058.mod", "");
  ASSERT_EQ(run(kDrop), 0) << err_;
  int starts = 0;
  for (const GwRun& r : runs("vrx058.mod")) starts += r.start;
  EXPECT_EQ(starts, 2);
}

TEST_F(Agents, StartsOnceIsProbedAndQuitsWithTheEngine) {
  for (int i = 0; i < 3; i++) ASSERT_EQ(run(kDrop), 0) << err_;
  std::vector<GwRun> r = runs("vrx058.mod");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].args, (std::vector<std::string>{"vrx058.mod", std::to_string(kMysqlPort), "mysql.log", data_}));
  // The start run gets no password and no descriptor of the engine's.
  EXPECT_EQ(r[0].fds.rfind("0=/dev/null 1=/dev/null 2=/dev/null ", 0), 0u) << r[0].fds;
  std::vector<int> pids = agent_pids("vrx058.mod");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(gw_agent_pid_of_port(kMysqlPort), pids[0]);
  // Probes before the later commands; request files private.
  std::string letters;
  for (const GwReq& q : reqs("vrx058.mod")) {
    letters += q.letter;
    EXPECT_EQ(q.mode, "600");
    EXPECT_EQ(q.name.size(), 8u);
  }
  EXPECT_EQ(letters, "DPDPD");
  struct stat st;
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The engine's end quits it.
  ASSERT_EQ(VRXC_Finalize(err_, link_), 0) << err_;
  link_ = nullptr;
  EXPECT_EQ(reqs("vrx058.mod").back().letter, 'Q');
  for (int i = 0; i < 500 && gw_process_alive(pids[0]); i++) usleep(10000);
  EXPECT_FALSE(gw_process_alive(pids[0]));
}

TEST_F(Agents, StartFailuresGiveTheirMessagesAndNoRequestFile) {
  const char* db2 = "drop watcher at db2 ('a', 'b', 'c') ;";
  order("vrx052.mod", "start.exit=7\n");
  EXPECT_EQ(run(db2), -1);
  EXPECT_STREQ(err_, "Spawn: abnormal exit (00000007).");
  {
    // Only the one that hangs runs on a faster clock.
    SyClockSpeedScope fast(1000);
    order("vrx052.mod", "start.hang=stubborn\n");
    EXPECT_EQ(run(db2), -1);
    EXPECT_STREQ(err_, "Spawn: time limit of 30 s passed.");
  }
  int status;
  EXPECT_TRUE(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
  unlink((data_ + "/vrx052.mod").c_str());
  EXPECT_EQ(run(db2), -1);
  EXPECT_STREQ(err_, "DB2 watcherd not installed.");
  EXPECT_TRUE(reqs("vrx052.mod").empty());
  EXPECT_TRUE(left_in_folder().empty());
}

TEST_F(Agents, PortsAndLogNamesComeFromTheConfiguration) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  const GwFamily& oracle = *gw_family(GW_ORACLE);
  EXPECT_EQ(gw_agent_port(oracle), 0);
  EXPECT_EQ(gw_start_agent(err, oracle, 0), -1);
  EXPECT_STREQ(err, "ORACLE agent port not defined.");
  // Nothing known of an agent: the quit sends nothing, the stop too.
  strcpy(err, "untouched");
  gw_agent_quit(err, *gw_family(GW_MYSQL), kMysqlPort);
  EXPECT_STREQ(err, "untouched");
  gw_stop_all_agents();
  EXPECT_TRUE(reqs("vrx058.mod").empty());
  EXPECT_EQ(gw_agent_log_name(*gw_family(GW_DB2)), "db2agent.log");
  EXPECT_EQ(gw_agent_log_name(*gw_family(GW_EXCHANGE)), "exchange.log");
  EXPECT_EQ(gw_agent_log_name(*gw_family(GW_CUBRID)), "cubrid.log");
  EXPECT_EQ(gw_agent_port(*gw_family(GW_DB2)), kDb2Port);
}

TEST_F(Agents, APeerOfAnotherUserIsNoAgent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another user";
  // A socket at the agent's place that another user listens on.
  std::string path = dir_ + "/run/tqv/dbwc-" + std::to_string(kMysqlPort) + ".sock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || setuid(65534) != 0 || listen(fd, 4) != 0) _exit(1);
    (void)!::write(ready[1], "y", 1);
    for (;;) {
      int c = accept(fd, nullptr, nullptr);
      unsigned char b[16];
      if (c >= 0 && ::read(c, b, sizeof b) == 16) {
        memcpy(b, "DBWS", 4);
        memset(b + 4, 0, 12);
        (void)!::write(c, b, sizeof b);
      }
      if (c >= 0) close(c);
    }
  }
  close(ready[1]);
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  close(ready[0]);
  // The start run leaves the place as it is; the request is not sent there.
  // Ten times fast: the wait for the agent after the start run (20 s) is
  // short, and the start run's own 30 s are still 3 real seconds (at a
  // hundred times a loaded machine's start ran past them).
  SyClockSpeedScope fast(10);
  order("vrx058.mod", "start.none=1\n");
  EXPECT_EQ(run(kDrop), -1);
  EXPECT_NE(strstr(err_, "peer of another user"), nullptr) << err_;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
