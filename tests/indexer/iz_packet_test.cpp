// The indexing server's socket wrappers against hostile clients on real
// TCP connections over 127.0.0.1: clients that reset, that leave before the
// reply, that send more than asked, that stall half way and that never read.
// SIGPIPE keeps its default action, so a send that could raise it would end
// the test program.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "indexer/iz-packet.h"
#include "sys/sy-clock.h"

namespace {

// A listening server socket made through the wrappers and the clients that
// connect to it; everything is closed at the end.
class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = signal(SIGPIPE, SIG_DFL);
    listener_ = sockOpen();
    ASSERT_GE(listener_, 0) << socketErrorText();
    ASSERT_EQ(sockBind(listener_, "127.0.0.1", 0), 0) << socketErrorText();
    ASSERT_EQ(sockListen(listener_, 8), 0) << socketErrorText();
    struct sockaddr_in a;
    socklen_t n = sizeof a;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<struct sockaddr*>(&a), &n), 0);
    port_ = ntohs(a.sin_port);
  }
  void TearDown() override {
    for (int s : open_)
      if (s >= 0) close(s);
    if (listener_ >= 0) sockClose(listener_);
    signal(SIGPIPE, previous_);
  }
  // Connects a client and accepts it: {client, server side}.
  std::pair<int, int> connectPair() {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(c, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    int s = sockAccept(listener_, nullptr, nullptr);
    EXPECT_GE(s, 0) << socketErrorText();
    open_.push_back(c);
    open_.push_back(s);
    return {c, s};
  }
  // Closes a socket of the pair with a reset instead of an orderly end.
  void resetClose(int c) {
    struct linger l = {1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    forget(c);
    close(c);
  }
  void forget(int s) {
    for (int& o : open_)
      if (o == s) o = -1;
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> open_;
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(HostileClients, AResetOrAnEarlyLeaveFailsTheCallAndNeverSignals) {
  char buf[16];
  auto [c1, s1] = connectPair();
  ASSERT_EQ(send(c1, "abc", 3, 0), 3);
  resetClose(c1);
  int got = sockRecvAll(s1, buf, 16, 0, 40);
  EXPECT_TRUE(got < 0 || got == 3) << got;  // the bytes may be lost with the reset
  if (got < 0) {
    EXPECT_STREQ(socketErrorText(), "error code is 104");
  }

  // A client that leaves before its reply: the reply fails, and so does the
  // good-bye, without a SIGPIPE.
  auto [c2, s2] = connectPair();
  resetClose(c2);
  std::string reply(1 << 16, 'r');
  int sent = 0;
  for (int i = 0; i < 4 && sent >= 0; ++i) sent = sockSendAll(s2, reply.data(), static_cast<int>(reply.size()), 0);
  EXPECT_LT(sent, 0);
  EXPECT_TRUE(strcmp(socketErrorText(), "error code is 32") == 0 ||
              strcmp(socketErrorText(), "error code is 104") == 0)
      << socketErrorText();
  forget(s2);
  sockSendByeClose(s2);
}

TEST_F(HostileClients, MoreThanAskedStaysForTheNextRead) {
  auto [c, s] = connectPair();
  ASSERT_EQ(send(c, "0123456789ABCDEF", 16, 0), 16);
  char buf[12];
  memset(buf, '?', sizeof buf);
  EXPECT_EQ(sockRecvAll(s, buf, 8, 0, 40), 8);
  EXPECT_EQ(std::string(buf, 12), "01234567????");
  EXPECT_EQ(sockRecvAll(s, buf, 8, 0, 40), 8);
  EXPECT_EQ(std::string(buf, 8), "89ABCDEF");
}

TEST_F(HostileClients, AStalledHeaderTimesOut) {
  SyClockSpeedScope fast(1000);
  auto [c, s] = connectPair();
  ASSERT_EQ(send(c, "\0\0", 2, 0), 2);  // half of a length field, then nothing
  char buf[4];
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sockRecvAll(s, buf, 4, 0, 40), -1);
  EXPECT_STREQ(socketErrorText(), "time out(40 secs)");
  EXPECT_GE(sy_clock_ms() - start, 40000);
}

TEST_F(HostileClients, AClientThatNeverReadsCannotHoldTheSenderForEver) {
  SyClockSpeedScope fast(1000);
  auto [c, s] = connectPair();
  int small = 4096;
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string reply(4 << 20, 'r');
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sockSendAll(s, reply.data(), static_cast<int>(reply.size()), 0), -1);
  EXPECT_STREQ(socketErrorText(), "time out(180 secs)");
  EXPECT_GE(sy_clock_ms() - start, 180000);
  // A client that reads gets every byte of the same reply.
  auto [c2, s2] = connectPair();
  std::string back;
  std::vector<char> chunk(65536);
  EXPECT_EQ(sockSendAll(s2, reply.data(), 65536, 0), 65536);
  while (back.size() < 65536) {
    ssize_t n = recv(c2, chunk.data(), chunk.size(), 0);
    ASSERT_GT(n, 0);
    back.append(chunk.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(back, reply.substr(0, 65536));
}

TEST_F(HostileClients, BindFailuresNameTheSystemError) {
  struct Case {
    const char* address;
    int port;
    const char* text;
  } cases[] = {
      {"not an address", 1, "error code is 22"},
      {"127.0.0.1", 0, "error code is 98"},  // the listener's own port, filled in below
  };
  cases[1].port = port_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    int s = sockOpen();
    ASSERT_GE(s, 0);
    EXPECT_LT(sockBind(s, c.address, c.port), 0);
    EXPECT_STREQ(socketErrorText(), c.text);
    sockClose(s);
  }
}

}  // namespace
