// Hostile peers of the socket server: floods of idle, slow and oversized
// connections, another user's connection, accepting through a shortage
// of file descriptors, and a listening socket that fails for good.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sys/sy-clock.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using namespace hsfake;
using Clock = std::chrono::steady_clock;

std::string pingRequest() { return request(HS_PING, std::string("PING\0", 5)); }
std::string pong() { return be32(9) + be32(0) + std::string("PONG\0", 5) + "BYE"; }

// The longest a ping took while the flood ran, in real milliseconds.
long pingWorst(int port, int rounds) {
  long worst = 0;
  for (int i = 0; i < rounds; i++) {
    auto start = Clock::now();
    std::string r = roundTrip(port, pingRequest());
    long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (r != pong()) return 100000;
    worst = std::max(worst, ms);
  }
  return worst;
}

TEST(HsHostile, FloodsStayUnderTheCapsWhilePingsAreAnswered) {
  struct rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 4000) GTEST_SKIP() << "needs 4000 file descriptors";
  ServerScope server;
  ASSERT_TRUE(server.ok) << server.error;
  SyClockSpeedScope fast(10);  // a clock second is 100 ms
  std::vector<int> idle, slow, big;
  for (int i = 0; i < 100; i++) {
    int s = connectTo(server.port);
    // 6 MiB announced, the pass phrase and code sent, then nothing.
    sendBytes(s, be32(0x600000) + pass() + be32(HS_PING) + "PI");
    big.push_back(s);
  }
  for (int i = 0; i < 50; i++) slow.push_back(connectTo(server.port));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    std::string req = pingRequest();
    for (size_t at = 0; at < req.size() && !done; at++) {
      for (int s : slow) sendBytes(s, req.substr(at, 1));
      sy_sleep_ms(1000);
    }
  });
  for (int i = 0; i < 2000; i++) {
    int s = connectTo(server.port);
    if (s >= 0) idle.push_back(s);
    if (i % 250 == 0) {
      EXPECT_LT(pingWorst(server.port, 1), 1000) << i;
    }
  }
  EXPECT_LT(pingWorst(server.port, 5), 1000);
  HsServerStats st = hsServerStats();
  EXPECT_LE(st.workers, HS_MAX_WORKERS);
  EXPECT_LE(st.pending, HS_MAX_PENDING);
  // Bodies grow only as their bytes come: far below 100 × 6 MiB.
  EXPECT_LT(st.bufferedBytes, 8 << 20);
  done = true;
  trickle.join();
  for (int s : idle) close(s);
  for (int s : slow) close(s);
  for (int s : big) close(s);
}

TEST(HsHostile, AnotherUsersConnectionGetsNoAnswer) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  ServerScope server;
  ASSERT_TRUE(server.ok);
  long refused = hsServerStats().refusedPeers;
  std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c 'exec 3<>/dev/tcp/127.0.0.1/" +
                        std::to_string(server.port) +
                        " && { printf \"\\x00\\x00\\x00\\x16hwzDaemon@07\\x00\\x00\\x00\\x00\\x22PING\\x00\" >&3; "
                        "timeout 5 cat <&3; }' 2>/dev/null; echo \"[end]\"";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  EXPECT_EQ(out, "[end]\n");
  EXPECT_EQ(hsServerStats().refusedPeers, refused + 1);
  // The same bytes of this user are answered.
  EXPECT_EQ(roundTrip(server.port, pingRequest()), pong());
}

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

TEST(HsHostile, AcceptingGoesOnAfterRunningOutOfDescriptors) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  int64_t failures = hsServerStats().acceptFailures;
  struct rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> filler;
  int client = -1;
  {
    SyClockSpeedScope fast(20);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(openDescriptors() + 64);
    setrlimit(RLIMIT_NOFILE, &tight);
    // Every descriptor but one taken; the client's socket takes the last,
    // so the server cannot accept the connection that it queues.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    close(filler.back());
    filler.pop_back();
    client = connectTo(server.port);
    // Far more than five failed accepts in a row (the back-off is at most a
    // clock second).
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
  }
  ASSERT_GE(client, 0);
  EXPECT_GT(hsServerStats().acceptFailures, failures + 5);
  EXPECT_EQ(roundTrip(server.port, pingRequest()), pong());
  close(client);
}

// The server's listening socket among this process's descriptors.
int listeningSocket(int port) {
  DIR* d = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 &&
        listening)
      found = fd;
  }
  closedir(d);
  return found;
}

// A listening socket that fails every accept for a reason that is no
// shortage (here shut down beneath the server): the fifth failure in a row
// ends accepting with its line, and no further accept is tried; a
// connection the server holds is still served.
TEST(HsHostile, FiveFailedAcceptsInARowEndAccepting) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  int kept = connectTo(server.port);
  sendBytes(kept, request(HS_KEEP_OPEN));
  ASSERT_EQ(readN(kept, 8), be32(4) + be32(0));
  int64_t failures = hsServerStats().acceptFailures;
  int fd = listeningSocket(server.port);
  ASSERT_GE(fd, 0);
  {
    SyClockSpeedScope fast(50);
    ASSERT_EQ(shutdown(fd, SHUT_RD), 0);
    for (int i = 0; i < 500 && hsServerStats().acceptFailures < failures + HS_ACCEPT_FAILURES_MAX; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ten clock seconds more
  }
  EXPECT_EQ(hsServerStats().acceptFailures, failures + HS_ACCEPT_FAILURES_MAX);
  std::ifstream in(server.root + "/temp/hwz.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("\tError: cannot accept (continuous failure)"), std::string::npos);
  sendBytes(kept, pingRequest());
  EXPECT_EQ(readN(kept, 13), be32(9) + be32(0) + std::string("PONG\0", 5));
  close(kept);
}

}  // namespace
