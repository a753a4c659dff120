// One copy of each program, however often it is started: with the product
// running, a second launcher, indexer host, web server and filter daemon
// each end at once and leave the first one serving, and set-up refuses to
// run. Then the whole product is killed outright, which leaves its runtime
// folder as a crash does (sockets, lock files, pid files naming dead
// processes, one of them a process id that another program has since
// taken), and two launchers are started at the same moment: one copy of
// each program runs, started cleanly, the other program is left alone, and
// what was indexed before is found again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc/proc-pidfile.h"
#include "tests/system/sys-product.h"

namespace {

using systest::Product;

bool finds(Product& p, const std::string& word, const std::string& path) {
  std::vector<std::string> keys;
  int total = 0;
  return p.search(word, &keys, &total) && keys.size() == 1 && keys[0] == path;
}

// Waits for a program started by hand to end; its exit status, or -1 when
// it was still running after the bound.
int endsWithin(pid_t pid, double seconds) {
  int st = 0;
  if (!systest::waitFor(seconds, [&] { return waitpid(pid, &st, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(SystemInstances, EachProgramRunsOnceAndStartsCleanAfterAKilledRun) {
  Product p("sys-once");
  ASSERT_TRUE(p.ready);
  std::string note = p.docs + "/note.txt";
  systest::writeWhole(note, "봄 소풍 준비물 목록 qzonce\n");
  std::string opened = p.base + "/opened";
  // The second launcher opens the search page through the opener.
  systest::writeWhole(p.base + "/opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
  chmod((p.base + "/opener").c_str(), 0700);
  for (std::string& e : p.env)
    if (e.rfind("TQV_OPENER=", 0) == 0) e = "TQV_OPENER=" + p.base + "/opener";
  ASSERT_TRUE(p.start()) << systest::readWhole(p.base + "/tqv.out");
  ASSERT_TRUE(p.scanNow());
  ASSERT_TRUE(systest::waitFor(120, [&] { return finds(p, "qzonce", note); })) << p.log();
  // The filter daemon, as the indexer host starts it, on the product's port.
  pid_t filter = p.spawn({p.bin + "/TQV-F", std::to_string(kFilterPort), "1", "60", "10000"});

  pid_t launcher = p.running("TQV"), indexer = p.running("TQV-I"), server = p.running("TQV-S");
  ASSERT_GT(launcher, 0);
  ASSERT_GT(indexer, 0);
  ASSERT_GT(server, 0);
  ASSERT_TRUE(systest::waitFor(30, [&] { return p.copiesOf("TQV-F") == 1; }));

  // Second copies, each as its starter starts it.
  EXPECT_EQ(endsWithin(p.spawn({p.bin + "/TQV"}), 30), 1);
  EXPECT_NE(systest::readWhole(opened).find("http://127.0.0.1:" + std::to_string(p.webPort) + "/"),
            std::string::npos)
      << "the second launcher did not open the search page";
  EXPECT_EQ(endsWithin(p.spawn({p.bin + "/TQV-I", kLaunchToken}), 30), 1);
  EXPECT_NE(endsWithin(p.spawn({p.bin + "/TQV-S", kLaunchToken}), 30), -1);
  EXPECT_NE(endsWithin(p.spawn({p.bin + "/TQV-F", std::to_string(kFilterPort), "1", "60", "10000"}), 60), -1);
  EXPECT_EQ(p.run({p.bin + "/setupwait"}, p.base + "/setupwait-again.out"), 1);
  for (const char* program : {"TQV", "TQV-I", "TQV-S", "TQV-F"}) EXPECT_EQ(p.copiesOf(program), 1) << program;
  EXPECT_EQ(p.running("TQV"), launcher);
  EXPECT_EQ(p.running("TQV-I"), indexer);
  EXPECT_EQ(p.running("TQV-S"), server);
  EXPECT_TRUE(p.indexerAnswers());
  EXPECT_TRUE(finds(p, "qzonce", note));

  // A crash of the whole session: every program killed at once.
  for (pid_t pid : p.rootProcesses()) kill(pid, SIGKILL);
  waitpid(p.launcher, nullptr, 0);
  waitpid(filter, nullptr, 0);
  p.launcher = -1;
  ASSERT_TRUE(systest::waitFor(10, [&] { return p.rootProcesses().empty(); }));
  for (const char* left : {"TQV.sock", "TQV-I.sock", "TQV-S.sock", "TQV.pid", "TQV-I.pid", "TQV-S.pid"})
    EXPECT_TRUE(systest::fs::exists(p.runtime + "/" + left)) << left << " was not left behind";
  // The web server's process id has since gone to another program, with
  // the start time the pid file records.
  pid_t other = p.spawn({"/bin/sleep", "300"});
  PidRecord rec;
  ASSERT_EQ(procIdentity(other, &rec), 0);
  systest::writeWhole(p.runtime + "/TQV-S.pid",
                      std::to_string(rec.pid) + " " + std::to_string(rec.startTime) + " " + rec.exe + "\n");

  // Two launchers at the same moment.
  pid_t a = p.spawn({p.bin + "/TQV"}, p.base + "/tqv-a.out");
  pid_t b = p.spawn({p.bin + "/TQV"}, p.base + "/tqv-b.out");
  int st = 0;
  ASSERT_TRUE(systest::waitFor(60, [&] {
    return waitpid(a, &st, WNOHANG) == a || waitpid(b, &st, WNOHANG) == b;
  })) << "neither launcher ended";
  p.launcher = waitpid(a, nullptr, WNOHANG) == 0 ? a : b;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  ASSERT_TRUE(systest::waitFor(120, [&] {
    return p.running("TQV") == p.launcher && p.running("TQV-I") > 0 && p.running("TQV-S") > 0 &&
           p.indexerAnswers();
  })) << systest::readWhole(p.base + "/tqv-a.out") << systest::readWhole(p.base + "/tqv-b.out");
  for (const char* program : {"TQV", "TQV-I", "TQV-S"}) EXPECT_EQ(p.copiesOf(program), 1) << program;
  EXPECT_EQ(kill(other, 0), 0) << "a program named by a stale pid file was signalled";
  EXPECT_TRUE(systest::waitFor(60, [&] { return finds(p, "qzonce", note); }));
  std::string status = p.ctl("status");
  EXPECT_NE(status.find("TQV-S running (pid " + std::to_string(p.running("TQV-S")) + ")"), std::string::npos)
      << status;

  EXPECT_TRUE(p.quit());
  EXPECT_TRUE(p.rootProcesses().empty());
  EXPECT_EQ(kill(other, 0), 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  for (const std::string& r : p.sanitizerReports()) ADD_FAILURE() << r;
}

}  // namespace
