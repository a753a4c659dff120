#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sys/sy-clock.h"
#include "websupport/ws-sock.h"
#include "websupport/ws-sockerr.h"

namespace {

// A connected pair over TCP on 127.0.0.3: client made by ConnectTcp, server
// end accepted here.
struct Pair {
  int client = -1;
  int server = -1;
  int port = 0;
  Pair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
    EXPECT_EQ(bind(l, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(l, reinterpret_cast<struct sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    listen(l, 1);
    int error = 0;
    client = ConnectTcp("127.0.0.3", port, 0, nullptr, &error);
    EXPECT_GE(client, 0) << error;
    server = accept(l, nullptr, nullptr);
    close(l);
  }
  ~Pair() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
  void say(const std::string& s) const { ASSERT_EQ(send(server, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
  void hang_up() {
    close(server);
    server = -1;
  }
};

// Counts the sleeps taken on the project clock while it lives.
std::atomic<int> sleeps_seen{0};
struct SleepCount {
  SleepCount() {
    sleeps_seen = 0;
    sy_clock_set_sleep_observer([](int64_t) { sleeps_seen++; });
  }
  ~SleepCount() { sy_clock_set_sleep_observer(nullptr); }
  int count() const { return sleeps_seen.load(); }
};

// length by reference: it is read after the call that fills it.
std::string take(char* data, const int& length) {
  std::string s = data != nullptr ? std::string(data, static_cast<size_t>(length)) : "(none)";
  free(data);
  return s;
}

}  // namespace

TEST(Sockets, ConnectNeedsADottedAddress) {
  char text[WS_ERRBUF_SIZE] = "";
  int error = 0;
  EXPECT_EQ(ConnectTcp("", 80, 0, text, &error), -1);
  EXPECT_EQ(error, 11001);
  EXPECT_STREQ(text, "WSAHOST_NOT_FOUND (Host not found) : errno = 11001");
  EXPECT_EQ(ConnectTcp("srv.lan", 80, 0, text, &error), -1) << "no name lookup";
  Pair p;
  EXPECT_EQ(ConnectTcp("127.0.0.3", p.port == 1 ? 2 : 1, 0, text, &error), -1);
  EXPECT_EQ(error, 10061);
  char address[WS_ADDRESS_SIZE];
  int port = 0;
  ASSERT_EQ(GetPeerAddress(p.client, address, &port), 0);
  EXPECT_STREQ(address, "127.0.0.3");
  EXPECT_EQ(port, p.port);
  ASSERT_EQ(GetLocalAddress(p.server, address, &port), 0);
  EXPECT_EQ(port, p.port);
  char cut[5];
  ASSERT_EQ(PeerAddressText(p.client, cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "127.");
}

// A listener whose queue is full never takes the connection: the connect
// gives up after its wait instead of hanging.
TEST(Sockets, ConnectGivesUpOnAHostThatNeverAnswers) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.5", &a.sin_addr);
  ASSERT_EQ(bind(l, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  getsockname(l, reinterpret_cast<struct sockaddr*>(&a), &n);
  ASSERT_EQ(listen(l, 0), 0);
  int port = ntohs(a.sin_port);
  SyClockSpeedScope fast(1000);
  int error = 0;
  int first = ConnectTcp("127.0.0.5", port, 0, nullptr, &error);  // fills the queue
  ASSERT_GE(first, 0);
  char text[WS_ERRBUF_SIZE] = "";
  EXPECT_EQ(ConnectTcp("127.0.0.5", port, 0, text, &error), -1);
  EXPECT_EQ(error, 10060);
  EXPECT_STREQ(text, "WSAETIMEDOUT (Connection timed out) : errno = 10060");
  close(first);
  close(l);
}

TEST(Sockets, LineAndHeaderReads) {
  Pair p;
  p.say("first line\r\nHTTP/1.0 200 OK\nA: b\n\nbody");
  int error = 0, length = 0;
  EXPECT_EQ(take(RecvUntil(p.client, "\r\n", 5, &error, &length), length), "first line\r\n");
  char line_end[3] = "";
  EXPECT_EQ(take(RecvHeaderBlock(p.client, 5, line_end, &error, &length), length), "HTTP/1.0 200 OK\nA: b\n\n");
  EXPECT_STREQ(line_end, "\n");
  EXPECT_EQ(take(RecvExactly(p.client, 4, 5, &length, &error, 0), length), "body")
      << "the header read stops exactly at the body";
  p.say("a\r\n");
  p.hang_up();
  EXPECT_EQ(take(RecvHeaderBlock(p.client, 5, line_end, &error, &length), length), "a\r\n")
      << "what came before the peer closed";
}

TEST(Sockets, WaitsRunOutWithTheirNumbers) {
  SyClockSpeedScope fast(1000);
  Pair p;
  int error = 0, length = 0;
  EXPECT_EQ(RecvUntil(p.client, "\r\n", 5, &error, &length), nullptr);
  EXPECT_EQ(error, 10060);
  char line_end[3];
  EXPECT_EQ(RecvHeaderBlock(p.client, 5, line_end, &error, &length), nullptr);
  EXPECT_EQ(error, WS_WAIT_RAN_OUT);
  EXPECT_EQ(RecvToMax(p.client, 5, &length, &error, 0), nullptr);
  EXPECT_EQ(error, WS_WAIT_RAN_OUT);
  EXPECT_EQ(RecvAll(p.client, 5, &length, &error), nullptr);
  EXPECT_EQ(error, 10060);
}

namespace {

// More than the sockets' buffers hold on loopback, so that a send of it
// must wait for its reader.
constexpr size_t kPastTheBuffers = 32 * 1024 * 1024;

// Everything the server end receives until it has want bytes or the
// client closes.
std::string readUpTo(int fd, size_t want) {
  std::string got;
  char piece[65536];
  while (got.size() < want) {
    ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    got.append(piece, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

// A send waits only while the socket has no room, and all its waits end
// together at its limit: a peer that never reads holds it that long and
// no longer, a reader gets every byte though the socket takes them in many
// pieces, and no limit stays behind on the socket for a later send.
TEST(Sockets, SendsWaitForRoomWithinTheirLimit) {
  std::string bytes(kPastTheBuffers, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7 + i / 65536);
  const int count = static_cast<int>(bytes.size());
  int error = 0;
  {
    SyClockSpeedScope fast(1000);
    Pair p;
    const int64_t began = sy_clock_ms();
    EXPECT_EQ(SendAll(p.client, bytes.data(), count, 5, &error), -1);
    EXPECT_EQ(error, 10060);
    EXPECT_GE(sy_clock_ms() - began, 5000) << "gave up before its wait ran out";
  }
  {
    Pair p;
    std::string got;
    std::thread reader([&] { got = readUpTo(p.server, bytes.size()); });
    EXPECT_EQ(SendAll(p.client, bytes.data(), count, 60, &error), count) << error;
    reader.join();
    EXPECT_TRUE(got == bytes) << "received " << got.size() << " of " << bytes.size() << " bytes, or others";
  }
  {
    // A timed send first; then one without a limit, whose reader comes
    // late: it waits for as long as the reader takes.
    SyClockSpeedScope fast(1000);
    Pair p;
    ASSERT_EQ(SendAll(p.client, "x", 1, 1, &error), 1) << error;
    std::string got;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      got = readUpTo(p.server, bytes.size() + 1);
    });
    EXPECT_EQ(SendAll(p.client, bytes.data(), count, 0, &error), count) << error;
    reader.join();
    EXPECT_TRUE(got == "x" + bytes) << "received " << got.size() << " of " << bytes.size() + 1 << " bytes, or others";
  }
}

TEST(Sockets, LongLinesAreRefused) {
  Pair p;
  std::thread writer([&] {
    std::string line(WS_LINE_MAX + 10, 'x');
    send(p.server, line.data(), line.size(), MSG_NOSIGNAL);
  });
  int error = 0, length = 0;
  EXPECT_EQ(RecvUntil(p.client, "\r\n", 5, &error, &length), nullptr);
  EXPECT_EQ(error, WS_TOO_LONG);
  writer.join();
}

TEST(Sockets, BulkReads) {
  Pair p;
  p.say("12345");
  int error = 0, length = 0;
  std::thread later([&] {
    sy_sleep_ms(300);
    p.say("late");
  });
  EXPECT_EQ(take(RecvAll(p.client, 5, &length, &error), length), "12345")
      << "the first chunk, when nothing follows within 50 ms";
  later.join();
  EXPECT_EQ(take(RecvAll(p.client, 5, &length, &error), length), "late");
  p.say("5\r\nhello\r\nA\r\n0123456789\r\n0\r\n\r\nnext");
  EXPECT_EQ(take(RecvChunked(p.client, 5, &length, &error, 0), length), "hello0123456789");
  EXPECT_EQ(take(RecvExactly(p.client, 4, 5, &length, &error, 0), length), "next");
  p.say("3\r\nabc\r\n3\r\ndef\r\n3\r\nghi\r\n0\r\n\r\n");
  EXPECT_EQ(take(RecvChunked(p.client, 5, &length, &error, 2), length), "abc") << "the maximum ends the body";
  p.say("partial");
  p.hang_up();
  SleepCount sleeps;
  error = -1;
  char* data = RecvExactly(p.client, 100, 5, &length, &error, 0);
  EXPECT_EQ(take(data, length).substr(0, 5), "def\r\n") << "the rest of the chunked body, then what came";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(sleeps.count(), 0) << "an empty read after the close paused";
}

// A peer that closes early ends the read at once with what came and no
// error: the empty reads after the close are not operations in progress,
// whatever errno the connect left behind, so nothing pauses.
TEST(Sockets, ExactReadOfAPeerThatClosesEarly) {
  Pair p;
  p.say("only");
  p.hang_up();
  int error = -1, length = 0;
  SyClockSpeedScope fast(1000);  // so that the fault costs 30 ms, not 30 s
  SleepCount sleeps;
  errno = EINPROGRESS;
  EXPECT_EQ(take(RecvExactly(p.client, 100, 5, &length, &error, 0), length), "only");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(sleeps.count(), 0) << "an empty read after the close paused";
}

TEST(Sockets, AddressTextsAndCase) {
  struct Case {
    const char* text;
    int ok;
  } cases[] = {{"127.0.0.2", 1}, {"8.8.8.8", 1}, {"0.0.0.0", 0}, {"255.255.255.255", 0}, {"srv.lan", 0},
               {"1.2.3", 0},     {"", 0},        {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(IsIPv4Address(c.text), c.ok) << (c.text ? c.text : "null");
  char bytes[] = "\xB0\xC1" "AbC\xC7" "Z";
  LowerAsciiText(bytes, static_cast<int>(strlen(bytes)));
  EXPECT_STREQ(bytes, "\xB0\xC1" "abc\xC7" "Z") << "the byte after a high byte is part of its character";
  unsigned char four[4] = {10, 1, 2, 3};
  char out[16];
  EXPECT_STREQ(FormatIPv4(AF_INET, four, out, sizeof out), "10.1.2.3");
  EXPECT_EQ(FormatIPv4(AF_INET, four, out, 8), nullptr);
  EXPECT_EQ(FormatIPv4(AF_INET6, four, out, sizeof out), nullptr);
  char* numeric = HostAddressText("127.0.0.9");
  EXPECT_STREQ(numeric, "127.0.0.9");
  free(numeric);
  WsSetResolver([](const char* name, char* o) {
    if (strcmp(name, "here.lan") != 0) return -1;
    strcpy(o, "127.0.0.4");
    return 0;
  });
  char* mapped = HostAddressText("here.lan");
  EXPECT_STREQ(mapped, "127.0.0.4");
  free(mapped);
  EXPECT_EQ(HostAddressText("there.lan"), nullptr);
  WsSetResolver(nullptr);
}

TEST(Threads, WorkersAndTheMutex) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  static std::atomic<int> ran{0};
  static int five = 5;
  WorkerThread* w = nullptr;
  ASSERT_EQ(CreateWorkerThread(errbuf, &w, [](void* a) -> unsigned {
              ran += *static_cast<int*>(a);
              return 7;
            }, &five), 0);
  EXPECT_EQ(WaitWorkerThread(errbuf, w), 7);
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(WaitWorkerThread(errbuf, nullptr), -1);
  EXPECT_STREQ(errbuf, "WaitWorkerThread: cannot wait a thread");

  C_Mutex m;
  ASSERT_EQ(m.create(errbuf), 0);
  ASSERT_EQ(m.create(errbuf), 0) << "a second create does nothing";
  m.lock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    m.lock();
    taken = true;
    m.unlock();
  });
  sy_sleep_ms(50);
  EXPECT_FALSE(taken.load()) << "the lock is held";
  std::thread releaser([&] { m.unlock(); });  // any thread may release it
  releaser.join();
  other.join();
  EXPECT_TRUE(taken.load());
  m.unlock();
  m.unlock();  // never above one count
  m.lock();
  std::atomic<bool> second{false};
  std::thread again([&] {
    m.lock();
    second = true;
    m.unlock();
  });
  sy_sleep_ms(50);
  EXPECT_FALSE(second.load()) << "extra releases did not raise the count";
  m.unlock();
  again.join();
}
