// The stop of the whole product (stopall, TQV-U): the orderly messages
// first and in order, signals only after them and only to this user's
// verified programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/product-stop.h"
#include "platform/ipc/ipc-records.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/window/win-socket.h"
#include "tests/hosts/stopped_product.h"
#include "tests/platform/runtime_scope.h"

namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine to deliver a signal and end a program
// (a program that ends early is seen at once; only the stubs that ignore
// the stop cost the whole bound and grace).
constexpr int64_t kBoundMs = 3000;
constexpr int64_t kGraceMs = 3000;

TEST(ProductStop, TheQuitAndIpcExitComeFirstThenTermThenKill) {
  StoppedProduct p;
  pid_t web = p.start("TQV-S", false);
  pid_t indexer = p.start("TQV-I", true);
  std::vector<std::string> sent;
  ProductStopSeams seams;
  // No stub has a window: each send finds none, as a window that timed
  // out counts. Both stubs still run at every send.
  seams.send = [&](const char* title, uint32_t message, uint32_t code, const std::string&) {
    sent.push_back(std::string(title) + " " + std::to_string(message) + " " + std::to_string(code));
    EXPECT_EQ(kill(web, 0), 0);
    EXPECT_EQ(kill(indexer, 0), 0);
    return 1;
  };
  std::vector<ProcSurvivor> left = stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(sent, (std::vector<std::string>{"TQV " + std::to_string(WM_APP_QUIT) + " 0",
                                            "TQV-S " + std::to_string(WIN_MSG_COPYDATA) + " " + std::to_string(IPC_EXIT),
                                            "TQV-I " + std::to_string(WIN_MSG_COPYDATA) + " " + std::to_string(IPC_EXIT)}));
  EXPECT_EQ(p.endedBy(web), SIGTERM);
  EXPECT_EQ(p.endedBy(indexer), SIGKILL);
}

TEST(ProductStop, AProductThatEndsOnTheQuitIsNeitherSentIpcExitNorSignalled) {
  StoppedProduct p;
  pid_t launcher = p.start("TQV", false);
  std::vector<std::string> sent;
  ProductStopSeams seams;
  // The launcher's quit ends it, as its shutdown does.
  seams.send = [&](const char* title, uint32_t, uint32_t, const std::string&) {
    sent.push_back(title);
    if (sent.size() == 1) kill(launcher, SIGUSR1);
    return 0;
  };
  EXPECT_TRUE(stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs).empty());
  EXPECT_EQ(sent, (std::vector<std::string>{"TQV"}));
  EXPECT_EQ(p.endedBy(launcher), SIGUSR1);
}

TEST(ProductStop, AnotherUsersCopyOfTheProgramIsNeverSignalled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  StoppedProduct p;
  // The other user must reach the program.
  chmod(p.rt.base.c_str(), 0711);
  chmod((p.rt.base + "/root").c_str(), 0755);
  chmod(p.bin.c_str(), 0755);
  pid_t theirs = p.start("TQV", false, "nobody");
  ProductStopSeams seams;
  seams.send = [](const char*, uint32_t, uint32_t, const std::string&) { return 1; };
  EXPECT_TRUE(stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs).empty());
  EXPECT_EQ(p.endedBy(theirs), 0);
  EXPECT_EQ(kill(theirs, 0), 0);
}

}  // namespace
