// Gateway statements of eight threads at once, through watcher programs
// and through one agent: each thread gets its own answers, the agent is
// started once and the agent table holds it once.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "client/gateways/gw-support.h"
#include "tests/gateways/gw_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr int kMysqlPort = 17401;

class Threads : public GatewayEngine {
 protected:
  void SetUp() override {
    extra_conf_ += "DATABASE_CONNECTION_AGENT = MYSQL, " + std::to_string(kMysqlPort) + "\n";
    GatewayEngine::SetUp();
    ASSERT_EQ(run("create table T(A\tstring null) ;create gateway GD on T to db2 EMP format A = c1 ;"
                  "create gateway GM on T to mysql EMP format A = c1 ;create gateway GO on T to oracle EMP format A = c1 ;"),
              0)
        << err_;
    // Every answer is the command's own first connection text.
    // (COUNT: "_vrx" "COUNT" c1 ...; IMPORT: "_vrx" "IMPORT" H P c1 ...)
    order("vrx033.mod", "answer_arg=2\nIMPORT.answer_arg=4\n");
    order("vrx022.mod", "answer_arg=2\n");
    order("vrx058.mod", "T.answer_line=0\n");
  }
};

TEST_F(Threads, EachStatementGetsItsOwnAnswer) {
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      char err[VRXC_ERROR_BUFFER_SIZE];
      char volume[64] = "DOCS";
      for (int round = 0; round < kRounds; round++) {
        // A number of this thread and round, a count as well.
        std::string mine = std::to_string(1000 + t * 100 + round);
        // Each statement with what it must leave: a watcher program's
        // answer is its text, a successful agent command leaves none.
        const std::pair<std::string, std::string> cases[] = {
            {"drop watcher at db2 ('" + mine + "', 'u', 'p') ;", mine},
            {"restart watcher at oracle ('u', 'p', '" + mine + "') ;", mine},
            {"drop watcher at mysql ('" + mine + "', 'u', 'p', 'd') ;", ""},
            {"import records using watcher from db2 ('" + mine + "', 'u', 'p') to T through GD ;", mine},
            {"import records using watcher from mysql ('" + mine + "', 'u', 'p', 'd') to T through GM ;", ""},
        };
        for (const auto& c : cases) {
          int rc = VRXC_Query(err, link_, "", volume, c.first.c_str(), nullptr, nullptr);
          if (rc != 0 || c.second != err) failures[t] += c.first + " -> " + std::to_string(rc) + " '" + err + "'\n";
        }
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
  // One agent, started once, known once.
  std::vector<int> pids = agent_pids("vrx058.mod");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(gw_agent_pid_of_port(kMysqlPort), pids[0]);
  int starts = 0;
  for (const GwRun& r : runs("vrx058.mod")) starts += r.start;
  EXPECT_EQ(starts, 1);
  // Every thread's commands reached the agent: a drop, then a count and
  // three steps, a round.
  EXPECT_EQ(commands("vrx058.mod").size(), (size_t)kThreads * kRounds * 5);
}

}  // namespace
