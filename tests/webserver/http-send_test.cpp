// The sends of the HTTP server against readers of chosen speeds, on a Unix
// socket pair with small buffers (so each read makes room at once) and a
// fast project clock: a steady reader below the least rate loses the send
// once a whole window has passed, even though it makes progress all along;
// a reader above it, or one that pauses and reads on, gets everything.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "webserver/http-limits.h"
#include "webserver/http-send.h"

namespace {

struct ReaderCase {
  const char* name;
  bool file;          // sendFileRange, else sendBytes
  int64_t length;     // bytes to send
  int bytesPerSecond; // what the reader takes each clock second
  int pauseFrom;      // clock seconds of reading before a pause (0: none)
  int pauseSeconds;   // how long the pause lasts
  int result;         // of the send
};

struct Outcome {
  int result = 1;
  int64_t ranMs = 0;    // on the project clock
  int64_t received = 0;
  int readsThatGotBytes = 0;
};

Outcome run(const ReaderCase& c) {
  int pair[2];
  Outcome out;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return out;
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  std::string body(static_cast<size_t>(c.length), 'x');
  char path[] = "/tmp/http-send-XXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  if (fd < 0 || write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return out;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    int64_t t0 = sy_clock_ms();
    out.result = c.file ? sendFileRange(pair[0], fd, 0, c.length, HTTP_FILE_SEND_WAIT_MS, nullptr)
                        : sendBytes(pair[0], body.data(), body.size(), HTTP_FILE_SEND_WAIT_MS, nullptr);
    out.ranMs = sy_clock_ms() - t0;
    done = true;
    shutdown(pair[0], SHUT_WR);
  });
  std::vector<char> buffer(static_cast<size_t>(c.bytesPerSecond));
  for (int second = 1; !done.load(); second++) {
    sy_sleep_ms(1000);
    if (c.pauseFrom > 0 && second > c.pauseFrom && second <= c.pauseFrom + c.pauseSeconds) continue;
    size_t want = buffer.size();
    bool got = false;
    while (want > 0) {
      ssize_t n = recv(pair[1], buffer.data(), want, MSG_DONTWAIT);
      if (n <= 0) break;
      want -= static_cast<size_t>(n);
      out.received += n;
      got = true;
    }
    if (got) out.readsThatGotBytes++;
  }
  sender.join();
  // What the socket still held when the send ended.
  for (;;) {
    ssize_t n = recv(pair[1], buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    out.received += n;
  }
  close(pair[0]);
  close(pair[1]);
  close(fd);
  return out;
}

TEST(HttpSend, ASendEndsWhenItsRateOverTheWindowFallsBelowTheLeast) {
  SyClockSpeedScope speed(20);  // a clock second lasts 50 ms
  const int64_t windowS = HTTP_SEND_RATE_WINDOW_MS / 1000;
  const int least = static_cast<int>(HTTP_SEND_RATE_MIN);
  const ReaderCase cases[] = {
      {"a steady file reader at a quarter of the rate", true, 1 << 20, least / 4, 0, 0, -1},
      {"a steady page reader at a quarter of the rate", false, 1 << 20, least / 4, 0, 0, -1},
      {"a file reader at four times the rate", true, least * 4 * (windowS + 30), least * 4, 0, 0, 0},
      {"a reader that pauses for a third of the window and reads on", true, least * 8 * (windowS + 10), least * 8,
       30, static_cast<int>(windowS / 3), 0},
  };
  for (const ReaderCase& c : cases) {
    Outcome o = run(c);
    EXPECT_EQ(o.result, c.result) << c.name << " ran " << o.ranMs << " ms, " << o.received << " bytes";
    if (c.result == 0) {
      EXPECT_EQ(o.received, c.length) << c.name;
    } else {
      // Ended by the rate soon after the first window, long before the
      // wait without progress, while the reader kept getting bytes.
      EXPECT_GE(o.ranMs, HTTP_SEND_RATE_WINDOW_MS) << c.name;
      EXPECT_LT(o.ranMs, HTTP_SEND_RATE_WINDOW_MS + 30 * 1000) << c.name;
      EXPECT_GT(o.readsThatGotBytes, static_cast<int>(windowS) / 2) << c.name;
    }
  }
}

}  // namespace

namespace {

// A TCP connection on 127.0.0.1 with a small send buffer: pair[0] sends,
// pair[1] receives. Its room comes back as acknowledgements arrive, often
// within one call of a send.
bool loopbackPair(int pair[2]) {
  int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listening, 1) != 0 ||
      getsockname(listening, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (listening >= 0) close(listening);
    return false;
  }
  pair[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  bool ok = connect(pair[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  pair[1] = ok ? accept(listening, nullptr, nullptr) : -1;
  close(listening);
  return pair[1] >= 0;
}

// Two pieces sent as one: into a socket whose room ends inside the first
// piece, inside the second, or at their border, while a reader drains it
// (so one call goes on after a partial send); what the reader got is the
// pieces' bytes in order, and the counts add up to both.
TEST(HttpSend, APairGoesOutInOrderAndCountsWhatTheSocketTook) {
  struct Case {
    size_t first, second;
  } cases[] = {{0, 5000}, {300, 0}, {300, 4000}, {1 << 20, 100}, {100, 1 << 20}, {1 << 20, 1 << 20}};
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_TRUE(loopbackPair(pair));
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    std::string first(c.first, '\0'), second(c.second, '\0');
    for (size_t i = 0; i < first.size(); i++) first[i] = static_cast<char>('a' + (i + i / 251) % 23);
    for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<char>('A' + (i + i / 241) % 19);
    std::string got;
    std::thread reader([&] {
      char buffer[1500];
      for (ssize_t r; (r = recv(pair[1], buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<size_t>(r));
    });
    size_t sent = 0;
    bool failed = false;
    while (sent < first.size() + second.size() && !failed) {
      const size_t inFirst = std::min(sent, first.size());
      int64_t n = sendPairNow(pair[0], first.data() + inFirst, first.size() - inFirst,
                              second.data() + (sent - inFirst), second.size() - (sent - inFirst), false);
      failed = n < 0;
      if (n > 0) sent += static_cast<size_t>(n);
      if (n == 0) {
        pollfd p = {pair[0], POLLOUT, 0};
        poll(&p, 1, 1000);
      }
    }
    shutdown(pair[0], SHUT_WR);
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(sent, first.size() + second.size()) << c.first << "+" << c.second;
    EXPECT_TRUE(got == first + second) << c.first << "+" << c.second << ": bytes lost, repeated or out of order";
    close(pair[0]);
    close(pair[1]);
  }
}

// A peer that is gone is a failure, not a count of nothing.
TEST(HttpSend, APairToAClosedPeerFails) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close(pair[1]);
  EXPECT_EQ(sendPairNow(pair[0], "head", 4, "body", 4, true), -1);
  close(pair[0]);
}

}  // namespace
