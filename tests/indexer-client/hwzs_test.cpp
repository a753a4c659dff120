// The hwzs client: a results page against the real server (with the fake
// interface behind it) on kept and on one-shot connections, and the
// client's own checks against a canned server that answers what a test
// says and records what it was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>
#include <vector>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "sys/sy-clock.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using namespace hsfake;

// A socket listening on a free port of 127.0.0.1.
int listenOnFreePort(int* port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
  listen(listener, 4);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<struct sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return listener;
}

// Accepts one connection at a time: reads one framed request, records it,
// writes the canned reply and closes.
struct CannedServer {
  int listener = -1;
  int port = 0;
  std::vector<std::string> pieces;
  std::string received;
  std::thread thread;

  // reset: the connection ends with a reset after the reply, not a close.
  explicit CannedServer(std::string canned, bool reset = false)
      : CannedServer(std::vector<std::string>{std::move(canned)}, 0, reset) {}
  // The reply's pieces, pauseMs apart; none: no reply until the client
  // hangs up.
  CannedServer(std::vector<std::string> replyPieces, int pauseMs, bool reset = false)
      : pieces(std::move(replyPieces)) {
    listener = listenOnFreePort(&port);
    thread = std::thread([this, reset, pauseMs] {
      int s = accept(listener, nullptr, nullptr);
      if (s < 0) return;
      std::string head = readN(s, 4);
      received = head + readN(s, static_cast<size_t>(intAt(head, 0)));
      for (size_t i = 0; i < pieces.size(); i++) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        sendBytes(s, pieces[i]);
      }
      if (pieces.empty()) readN(s, 1);
      if (reset) {
        struct linger now = {1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
      close(s);
    });
  }
  ~CannedServer() {
    shutdown(listener, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listener);
  }
  // The arguments after the 21-byte header, once the exchange has ended.
  std::string args() {
    if (thread.joinable()) thread.join();
    return received.size() > 21 ? received.substr(21) : "";
  }
};

std::string success(const std::string& results) { return be32(static_cast<int32_t>(results.size() + 4)) + be32(0) + results; }

struct ClientScope {
  ClientScope() { hwzs::setKeepConnections(false); }
  ~ClientScope() {
    hwzs::setKeepConnections(true);
    hwzs::setDaemonPort(0);
  }
};

HwzsHandle* cannedHandle(int port) {
  HwzsHandle* h = new HwzsHandle;
  h->port = static_cast<uint16_t>(port);
  h->value = 7;
  return h;
}

class HwzsPage : public ::testing::TestWithParam<bool> {};

// The calls of a results page answer what the fake answers in process.
TEST_P(HwzsPage, AnswersEqualTheInProcessCalls) {
  ServerScope server;
  ASSERT_TRUE(server.ok) << server.error;
  hwzs::setKeepConnections(GetParam());
  hwzs::setDaemonPort(server.port);
  HsIndexOps direct = ops();
  void* local = nullptr;
  char le[HS_ERROR_SIZE], err[HWZ_ERRBUF_SIZE];
  ASSERT_EQ(direct.CreateHandle(le, &local), 0);

  long connections = hwzs::connectionsOpened();
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  ASSERT_EQ(HWZS_UnsetHighlightScheme(err, h, 0, 1), 0) << err;
  ASSERT_EQ(HWZS_SetHighlightSchemeKeyword(err, h, 0, 1, "alpha", "<b>", "</b>"), 0) << err;
  int sizes[2] = {100, 200};
  ASSERT_EQ(HWZS_SetHighlightSchemeField(err, h, 0, 1, "TITLE BODY", sizes), 0) << err;

  int ids[20], lids[20], filled = -1, total = -1, lfilled = -1, ltotal = -1;
  unsigned ranks[20], lranks[20];
  char hl[256], lhl[256] = {};
  HwzsFieldConditions cond = {{"doc", "", "work", nullptr, nullptr}};
  ASSERT_EQ(HWZS_SubmitQuery2(err, h, 0, 1, ids, ranks, &filled, &total, hl, sizeof hl, 0, 20, 0, 1, "", "txt", "",
                              "", "", &cond, "", 1, "", "alpha", ""),
            0)
      << err;
  const char* c3[3] = {"doc", "", "work"};
  ASSERT_EQ(direct.SubmitQuery2(le, local, 0, 1, lids, lranks, &lfilled, &ltotal, lhl, sizeof lhl, 0, 20, 0, true,
                                "", "txt", "", "", "", c3, 3, "", true, "", "alpha", ""),
            0);
  EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), "3|doc||work");
  ASSERT_EQ(filled, lfilled);
  EXPECT_EQ(total, ltotal);
  EXPECT_STREQ(hl, lhl);
  for (int i = 0; i < filled; i++) {
    EXPECT_EQ(ids[i], lids[i]);
    EXPECT_EQ(ranks[i], lranks[i]);
  }
  for (int i = 0; i < 20; i++) {
    const char* v[3];
    int l[3];
    const char* lv[3];
    int ll[3];
    int id = i % 3 + 1;
    ASSERT_EQ(HWZS_GetByID(err, h, 0, 1, id, "TITLE KEY\tBODY", v, l), 0) << err;
    ASSERT_EQ(direct.GetByID(le, local, 0, 1, id, "TITLE KEY\tBODY", lv, ll), 0);
    for (int f = 0; f < 3; f++) EXPECT_EQ(std::string(v[f], static_cast<size_t>(l[f])), std::string(lv[f], static_cast<size_t>(ll[f])));
  }
  int column[3] = {1, 2, 3};
  const char* cv[3];
  ASSERT_EQ(HWZS_GetFieldColumnByIDs(err, h, 0, 1, 3, column, "KEY", cv), 0) << err;
  EXPECT_STREQ(cv[0], "/doc/one.txt");
  EXPECT_STREQ(cv[2], "/doc/three.txt");
  int count = 0;
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(count, 3);

  int n = 0;
  const char **a, **b, **c;
  ASSERT_EQ(HWZS_GetLabelList(err, h, &n, &a, &b, &c), 0) << err;
  ASSERT_EQ(n, 3);
  // Pointer arrays take pointer-sized entries: none overlaps the next.
  EXPECT_GE(reinterpret_cast<const char*>(b) - reinterpret_cast<const char*>(a), static_cast<long>(3 * sizeof(char*)));
  EXPECT_GE(reinterpret_cast<const char*>(c) - reinterpret_cast<const char*>(b), static_cast<long>(3 * sizeof(char*)));
  EXPECT_STREQ(a[0], "work");
  EXPECT_STREQ(b[2], "read later");
  EXPECT_STREQ(c[1], "2");
  const char *x, *y, *z;
  ASSERT_EQ(HWZS_GetLabelByLabelNO(err, h, 2, &x, &y, &z), 0) << err;
  EXPECT_STREQ(x, "home");
  EXPECT_EQ(HWZS_GetLabelByLabelNO(err, h, 9, &x, &y, &z), 1);
  EXPECT_STREQ(err, "doesnot exist");
  char status[HWZ_STATUS_VALUE_SIZE];
  ASSERT_EQ(HWZS_GetStatus(err, h, "INDEX_PERCENT", status), 0) << err;
  EXPECT_STREQ(status, "status of INDEX_PERCENT");
  ASSERT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
  EXPECT_EQ(HWZS_Ping(err), 0) << err;
  // Kept: the handle-free create and ping, plus one connection for all
  // the handle's calls; one-shot: one connection a call.
  EXPECT_EQ(hwzs::connectionsOpened() - connections, GetParam() ? 3 : 33);
  direct.DestroyHandle(le, local);
  hwzs::setKeepConnections(true);
  hwzs::setDaemonPort(0);
}

INSTANTIATE_TEST_SUITE_P(KeptAndOneShot, HwzsPage, ::testing::Bool());

// How long a test waits for the server's counts: only a guard.
constexpr int kHeldGuardPolls = 6000;
constexpr int kHeldPollMs = 10;

// The server's idle close is waited for by its count of the kept
// connections it closed, not by a sleep nor by the count it holds (held
// for only 600 real ms at this speed, which a loaded machine's poll can
// miss whole); the clock runs only fifty times fast, since the client's
// connects run on it too (at 500 times their 5 s were 10 ms, and a loaded
// machine's reconnect ran out: 10060).
bool idleClosesReach(int64_t n) {
  for (int i = 0; i < kHeldGuardPolls && hsServerStats().idleClosed < n; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(kHeldPollMs));
  return hsServerStats().idleClosed >= n;
}

TEST(Hwzs, KeptConnectionClosedByTheServerIsReopenedOnce) {
  SyClockSpeedScope fast(50);
  ServerScope server;
  ASSERT_TRUE(server.ok);
  hwzs::setDaemonPort(server.port);
  const int64_t closedBefore = hsServerStats().idleClosed;
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  int count;
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
  long before = hwzs::connectionsOpened();
  // Handed back to the server's I/O thread, then closed by it past the 30 s
  // idle limit.
  ASSERT_TRUE(idleClosesReach(closedBefore + 1));
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(hwzs::connectionsOpened() - before, 1);
  EXPECT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
  hwzs::setDaemonPort(0);
}

// A kept-connection server that answers one request a connection and
// writes "BYE" right behind the reply, in the same send, and then stops
// writing at once (closes) or leaves its close to come; it records the
// requests of each connection and whatever the client still sent on it
// after the "BYE", until the client closed it (a bound of 5 s for the
// failing case only).
struct ByeServer {
  int listener = -1;
  int port = 0;
  std::vector<std::string> replies;
  std::vector<std::string> requests, after;
  std::thread thread;

  ByeServer(std::vector<std::string> canned, bool closes) : replies(std::move(canned)) {
    listener = listenOnFreePort(&port);
    thread = std::thread([this, closes] {
      for (const std::string& reply : replies) {
        int s = accept(listener, nullptr, nullptr);
        if (s < 0) return;
        std::string keep = readN(s, 21);
        if (keep.size() == 21 && intAt(keep, 17) == HS_KEEP_OPEN) sendBytes(s, be32(4) + be32(0));
        std::string head = readN(s, 4);
        requests.push_back(head + readN(s, static_cast<size_t>(intAt(head, 0))));
        sendBytes(s, reply + "BYE");
        if (closes) shutdown(s, SHUT_WR);
        after.push_back(readAll(s));
        close(s);
      }
    });
  }
  ~ByeServer() {
    shutdown(listener, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listener);
  }
};

// A reply with the server's "BYE" right behind it is delivered whole, and
// the next call sees the close: it goes out on a new connection, never on
// the closed one, whether the "BYE" was read ahead with a short reply or
// left in the socket behind a long one read straight, and whether the
// connection's end came with it or is still to come.
TEST(Hwzs, AReplyWithByeBehindItIsDeliveredAndTheCloseSeen) {
  const std::string straight(hwzs::kReadAheadBytes * 2, 'z');
  const struct {
    const char* name;
    std::string padding;
    bool closes;
  } cases[] = {
      {"read ahead, closed", "", true},
      {"read ahead, close to come", "", false},
      {"read straight, closed", straight, true},
      {"read straight, close to come", straight, false},
  };
  for (const auto& c : cases) {
    ByeServer server({success(be32(5) + c.padding), success(be32(6))}, c.closes);
    HwzsHandle* h = cannedHandle(server.port);
    char err[HWZ_ERRBUF_SIZE];
    int count = -1;
    const long before = hwzs::connectionsOpened();
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << c.name << ": " << err;
    EXPECT_EQ(count, 5) << c.name;
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << c.name << ": " << err;
    EXPECT_EQ(count, 6) << c.name;
    EXPECT_EQ(hwzs::connectionsOpened() - before, 2) << c.name;
    if (h->fd >= 0) close(h->fd);
    h->fd = -1;
    delete h;
    // A client that opened fewer connections leaves the server in accept:
    // the listener's shutdown ends it, so the case fails instead of hanging.
    shutdown(server.listener, SHUT_RDWR);
    server.thread.join();
    ASSERT_EQ(server.requests.size(), 2u) << c.name;
    for (const std::string& r : server.requests) EXPECT_EQ(intAt(r, 21), 7) << c.name << ": the call's handle value";
    EXPECT_EQ(server.after, (std::vector<std::string>{"", ""})) << c.name << ": sent after the server's BYE";
  }
}

TEST(Hwzs, TransportFailuresAndRepliesTheClientRefuses) {
  ClientScope scope;
  char err[HWZ_ERRBUF_SIZE];
  {
    CannedServer dead("");
    hwzs::setDaemonPort(dead.port);
  }
  EXPECT_EQ(HWZS_Ping(err), 1);
  EXPECT_EQ(std::string(err).rfind("cannot connect(client)\n\terror code is ", 0), 0u) << err;
  // A handle whose server is gone is still freed (the leak check sees it).
  EXPECT_EQ(HWZS_DestroyHandle(err, cannedHandle(hwzs::daemonPort())), 1);

  struct Case {
    const char* name;
    std::string reply;
    const char* text;
  } cases[] = {
      {"too long", be32(0x600001), "packet is too long(client)\n\t"},
      {"negative", be32(-1), "packet length is negative(client)\n\t"},
      {"empty", be32(0), "check packet buffer length!"},
      {"short body", be32(40) + be32(0), "wrong packet length(client)\n\t"},
      {"short text", be32(8) + be32(1) + be32(50), "check packet buffer length!"},
      {"server text", failure("not initialized\n\tdetail"), "not initialized\n\tdetail"},
  };
  for (const Case& c : cases) {
    CannedServer s(c.reply);
    hwzs::setDaemonPort(s.port);
    int count = -7;
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 1) << c.name;
    EXPECT_EQ(std::string(err).rfind(c.text, 0), 0u) << c.name << ": " << err;
    EXPECT_EQ(count, -7) << c.name;
    delete h;
  }
  // A failure reply still shows a live server to a ping; a reply of the
  // largest length passes.
  {
    CannedServer s(failure("wrong ping message(server)"));
    hwzs::setDaemonPort(s.port);
    EXPECT_EQ(HWZS_Ping(err), 0) << err;
  }
  {
    std::string big = be32(0) + std::string(0x600000 - 4, 'x');
    CannedServer s(be32(0x600000) + big);
    hwzs::setDaemonPort(s.port);
    EXPECT_EQ(HWZS_Ping(err), 0) << err;
  }
}

// A reply read in pieces, each after the client found nothing and waited,
// comes whole; a server that never answers ends the call after the bounded
// wait with its text.
TEST(Hwzs, AReplyInPausedPiecesIsReadWholeAndASilentServerTimesOut) {
  ClientScope scope;
  char err[HWZ_ERRBUF_SIZE];
  const std::string reply = success(be32(3));
  {
    CannedServer s({reply.substr(0, 2), reply.substr(2, 6), reply.substr(8)}, 30);
    hwzs::setDaemonPort(s.port);
    int count = -7;
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
    EXPECT_EQ(count, 3);
    delete h;
  }
  {
    SyClockSpeedScope fast(1000);  // the 180 clock seconds pass in 180 ms
    CannedServer s(std::vector<std::string>{}, 0);
    hwzs::setDaemonPort(s.port);
    int count = -7;
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 1);
    EXPECT_STREQ(err, "cannot receive packet first part(client)\n\ttime out(180 secs)");
    EXPECT_EQ(count, -7);
    delete h;
  }
}

// A reset in the middle of a reply is the socket's failure, with its code,
// wherever the reset meets the reads (before or after the first part was
// read ahead), never a reply cut short.
TEST(Hwzs, AResetInTheMiddleOfAReplyIsTheSocketsFailure) {
  ClientScope scope;
  char err[HWZ_ERRBUF_SIZE];
  for (int i = 0; i < 20; i++) {
    CannedServer s(be32(40) + be32(0), true);
    hwzs::setDaemonPort(s.port);
    int count = -7;
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 1);
    EXPECT_STREQ(err, "cannot receive packet rest part(client)\n\terror code is 104") << i;
    EXPECT_EQ(count, -7);
    delete h;
  }
}

// A server whose queue is full never completes a connect: the call ends
// after the connect bound (5 clock seconds), not the system's minutes.
TEST(Hwzs, ConnectToAFullQueueIsBounded) {
  ClientScope scope;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<struct sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hwzs::setDaemonPort(ntohs(a.sin_port));
  char err[HWZ_ERRBUF_SIZE];
  SyClockSpeedScope fast(10);  // 5 clock seconds are half a real one
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HWZS_Ping(err), 1);
  // Far below websupport's own 20 s bound (2 real seconds here).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(std::string(err).rfind("cannot connect(client)\n\t", 0), 0u) << err;
  for (int s : fillers) close(s);
  close(listener);
}

TEST(Hwzs, CopiesStayInsideTheCallersBuffers) {
  ClientScope scope;
  struct Guarded {
    char buffer[HWZ_ERRBUF_SIZE];
    char guard[64];
  } g;
  memset(g.guard, 'G', sizeof g.guard);
  {
    CannedServer s(failure(std::string(1500, 'e')));
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_ConfigureEnvironment(g.buffer, h), 1);
    delete h;
  }
  EXPECT_EQ(strlen(g.buffer), static_cast<size_t>(HWZ_ERRBUF_SIZE - 1));
  EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(64, 'G'));

  char err[HWZ_ERRBUF_SIZE];
  {  // more hits than the caller's arrays hold
    CannedServer s(success(be32(3) + be32(1) + be32(9) + be32(2) + be32(9) + be32(3) + be32(9) + be32(3) + be32(3) + str("")));
    HwzsHandle* h = cannedHandle(s.port);
    int ids[2], filled = -1, total = -1;
    unsigned ranks[2];
    char hl[8];
    EXPECT_EQ(HWZS_SubmitQuery(err, h, 0, 1, ids, ranks, &filled, &total, hl, sizeof hl, 0, 2, "x", ""), 1);
    EXPECT_STREQ(err, "check packet buffer length!");
    EXPECT_EQ(filled, -1);
    delete h;
  }
  {  // the highlight terms cut to the caller's capacity
    CannedServer s(success(be32(0) + be32(0) + be32(0) + str("alpha beta gamma")));
    HwzsHandle* h = cannedHandle(s.port);
    int ids[1], filled = -1, total = -1;
    unsigned ranks[1];
    char hl[8 + 4];
    memset(hl, 'G', sizeof hl);
    EXPECT_EQ(HWZS_SubmitQuery(err, h, 0, 1, ids, ranks, &filled, &total, hl, 8, 0, 1, "x", ""), 0) << err;
    EXPECT_STREQ(hl, "alpha b");
    EXPECT_EQ(std::string(hl + 8, 4), "GGGG");
    delete h;
  }
  {  // more values than the field list names
    CannedServer s(success(be32(3) + str("a") + str("b") + str("c")));
    HwzsHandle* h = cannedHandle(s.port);
    const char* v[2];
    int l[2];
    EXPECT_EQ(HWZS_GetByID(err, h, 0, 1, 1, "TITLE KEY", v, l), 1);
    EXPECT_STREQ(err, "check packet buffer length!");
    delete h;
  }
  {  // a status value longer than its buffer
    CannedServer s(success(str(std::string(3000, 's'))));
    HwzsHandle* h = cannedHandle(s.port);
    struct {
      char value[HWZ_STATUS_VALUE_SIZE];
      char guard[16];
    } st;
    memset(st.guard, 'G', sizeof st.guard);
    EXPECT_EQ(HWZS_GetStatus(err, h, "X", st.value), 0) << err;
    EXPECT_EQ(strlen(st.value), static_cast<size_t>(HWZ_STATUS_VALUE_SIZE - 1));
    EXPECT_EQ(std::string(st.guard, 16), std::string(16, 'G'));
    delete h;
  }
}

TEST(Hwzs, RequestsCarryExactValuesAndFlags) {
  ClientScope scope;
  char err[HWZ_ERRBUF_SIZE];
  {  // a value is exactly its given length and one zero byte
    CannedServer s(success(""));
    HwzsHandle* h = cannedHandle(s.port);
    const char* values[2] = {"a\0b-tail", "xyz"};
    int lengths[2] = {3, 2};
    EXPECT_EQ(HWZS_UpdateItemByKey(err, h, 0, 1, "k", "TITLE BODY", values, lengths), 0) << err;
    EXPECT_EQ(s.args(), be32(7) + be32(0) + be32(1) + str("k") + str("TITLE BODY") + be32(3) +
                            std::string("a\0b\0", 4) + be32(2) + std::string("xy\0", 3));
    delete h;
  }
  {  // a negative length is refused before anything is sent
    const char* values[1] = {"x"};
    int lengths[1] = {-1};
    HwzsHandle* h = cannedHandle(1);
    EXPECT_EQ(HWZS_SetItemByKey(err, h, 0, 1, "k", "TITLE", values, lengths), 1);
    EXPECT_STREQ(err, "check packet buffer length!");
    delete h;
  }
  struct ScriptCase {
    bool buffer;
    std::string flag;
  } scripts[] = {{true, be32(1)}, {false, be32(0)}};
  for (const ScriptCase& c : scripts) {
    CannedServer s(success(str("out")));
    hwzs::setDaemonPort(s.port);
    std::vector<char> answer(HWZ_SCRIPT_ANSWER_SIZE);
    EXPECT_EQ(HWZS_RunScript(err, c.buffer ? answer.data() : nullptr, "stats"), 0) << err;
    EXPECT_EQ(s.args(), c.flag + str("stats"));
    if (c.buffer) {
      EXPECT_STREQ(answer.data(), "out");
    }
  }
  {
    CannedServer s(success(""));
    HwzsHandle* h = cannedHandle(s.port);
    EXPECT_EQ(HWZS_LabelItemByID(err, h, 0, 1, 5, "work", 0xC8), 0) << err;
    EXPECT_EQ(s.args(), be32(7) + be32(0) + be32(1) + be32(5) + str("work") + be32(200));
    delete h;
  }
  struct Conditions {
    int vol;
    std::string sent;
  } conditions[] = {{1, be32(5) + str("a") + str("b") + str("c") + str("d") + str("e")},
                    {0, be32(3) + str("a") + str("b") + str("c")},
                    {7, be32(0)}};
  for (const Conditions& c : conditions) {
    CannedServer s(success(be32(0) + be32(0) + be32(0) + str("")));
    HwzsHandle* h = cannedHandle(s.port);
    HwzsFieldConditions fc = {{"a", "b", "c", "d", "e"}};
    int ids[1], filled, total;
    unsigned ranks[1];
    char hl[4];
    EXPECT_EQ(HWZS_SubmitQuery2(err, h, c.vol, 1, ids, ranks, &filled, &total, hl, 4, 0, 1, 0, 0, "", "", "", "", "",
                                &fc, "", 0, "", "w", ""),
              0)
        << err;
    std::string args = s.args();
    std::string head = be32(7) + be32(c.vol) + be32(1) + be32(4) + be32(0) + be32(1) + be32(0) + be32(0);
    for (int i = 0; i < 5; i++) head += str("");
    EXPECT_EQ(args, head + c.sent + str("") + be32(0) + str("") + str("w") + str("")) << c.vol;
    delete h;
  }
}

TEST(Hwzs, InitializeReadsThePortAndTheLogSwitch) {
  ServerScope server;  // a scratch registry and program folder
  ASSERT_TRUE(server.ok);
  std::string log = programFolder() + "/temp/hwz.log";
  struct Case {
    bool setPort;
    uint32_t port;
    bool setLog;
    uint32_t e2;
    int wantPort;
    bool logLine;
  } cases[] = {{true, static_cast<uint32_t>(-5), false, 0, HS_DEFAULT_PORT, true},
               {false, 0, true, 2, HS_DEFAULT_PORT, false},
               {true, 4242, true, 1, 4242, true}};
  char err[HWZ_ERRBUF_SIZE];
  for (const Case& c : cases) {
    reg_delete_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE);
    reg_delete_value(nullptr, REG_HKLM, kEtcKey, "E2");
    if (c.setPort) reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE, REG_DWORD, &c.port, 4);
    if (c.setLog) reg_set_value(nullptr, REG_HKLM, kEtcKey, "E2", REG_DWORD, &c.e2, 4);
    useLog = true;
    unlink(log.c_str());
    EXPECT_EQ(HWZS_Initialize(err, "start"), 0);
    EXPECT_EQ(hwzs::daemonPort(), c.wantPort);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("--------------- daemonPort: " + std::to_string(c.wantPort)), std::string::npos);
    EXPECT_EQ(text.str().find("--------------- useLog: y") != std::string::npos, c.logLine);
  }
  useLog = true;
  hwzs::setDaemonPort(0);
}

// Reads the keep-open request and then `expected` framed requests before it
// writes any reply, and records how many had come: a client that waits for
// one reply before it writes its next request gets its first request's
// reply only once the server gave up waiting for the others
// (kHeldWaitMs, a bound for the failing case only).
struct HeldServer {
  static constexpr int kHeldWaitMs = 3000;
  int listener = -1;
  int port = 0;
  int expected;
  std::string replies;
  std::vector<std::string> received;  // each request's arguments after the header
  std::thread thread;

  HeldServer(int expect, std::string canned) : expected(expect), replies(std::move(canned)) {
    listener = listenOnFreePort(&port);
    thread = std::thread([this] {
      int s = accept(listener, nullptr, nullptr);
      if (s < 0) return;
      // One connection only: a client that opens another is refused at once.
      shutdown(listener, SHUT_RDWR);
      std::string keep = readN(s, 21);
      if (keep.size() == 21 && intAt(keep, 17) == HS_KEEP_OPEN) sendBytes(s, be32(4) + be32(0));
      for (int i = 0; i < expected; i++) {
        std::string head = readN(s, 4, kHeldWaitMs);
        if (head.size() < 4) break;
        std::string body = readN(s, static_cast<size_t>(intAt(head, 0)), kHeldWaitMs);
        received.push_back(body.size() > 17 ? body.substr(17) : "");
      }
      sendBytes(s, replies);
      readAll(s, kHeldWaitMs);  // until the client closes
      close(s);
    });
  }
  ~HeldServer() {
    shutdown(listener, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listener);
  }
  std::vector<std::string> requests() {
    if (thread.joinable()) thread.join();
    return received;
  }
};

// A batch writes its requests together and reads the replies in their
// order: each call's results (and only the failing one's text) as the call
// alone would have them, none of them before the batch ends.
TEST(HwzsBatch, RequestsTravelTogetherAndRepliesComeBackInOrder) {
  HeldServer server(3, success(be32(5)) + failure("doesnot exist") + success(be32(7)));
  HwzsHandle* h = cannedHandle(server.port);
  char err[HWZ_ERRBUF_SIZE];
  int counts[3] = {-1, -1, -1};
  ASSERT_EQ(HWZS_BeginBatch(err, h), 0) << err;
  for (int t = 0; t < 3; t++) ASSERT_EQ(HWZS_GetItemCount(err, h, 0, t + 1, &counts[t]), 0) << err;
  EXPECT_EQ(counts[0], -1) << "a result before the batch ended";
  int failedAt = -9;
  EXPECT_EQ(HWZS_EndBatch(err, h, &failedAt), 1);
  EXPECT_EQ(failedAt, 1);
  EXPECT_STREQ(err, "doesnot exist");
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], -1);
  EXPECT_EQ(counts[2], 7);
  close(h->fd);
  h->fd = -1;
  delete h;
  const std::vector<std::string> got = server.requests();
  ASSERT_EQ(got.size(), 3u) << "the requests did not all come before the first reply";
  for (int t = 0; t < 3; t++) EXPECT_EQ(got[(size_t)t], be32(7) + be32(0) + be32(t + 1)) << t;
}

// What a batch cannot hold fails while one is open, and the handle is
// not destroyed under it; an empty batch sends nothing.
TEST(HwzsBatch, CallsOutsideABatchFailWhileOneIsOpen) {
  HwzsHandle* h = cannedHandle(1);  // nobody listens: nothing may be sent
  char err[HWZ_ERRBUF_SIZE];
  ASSERT_EQ(HWZS_EndBatch(err, h, nullptr), 0) << err;
  ASSERT_EQ(HWZS_BeginBatch(err, h), 0) << err;
  int n = 0;
  const char** a = nullptr;
  const char** b = nullptr;
  const char** c = nullptr;
  EXPECT_EQ(HWZS_GetLabelList(err, h, &n, &a, &b, &c), 1);
  EXPECT_STREQ(err, "not a call of a batch(client)");
  EXPECT_EQ(HWZS_DestroyHandle(err, h), 1);
  EXPECT_STREQ(err, "a batch is open(client)");
  EXPECT_EQ(HWZS_EndBatch(err, h, nullptr), 0) << err;
  delete h;
  EXPECT_EQ(HWZS_BeginBatch(err, nullptr), 1);
}

// Against the real server: a page's calls in one batch answer what they
// answer one by one; and a batch of requests too large to be written
// before any reply is read (large replies, requests past the sockets'
// buffers) goes out in groups instead of waiting on the server forever.
TEST(HwzsBatch, ABatchAnswersWhatItsCallsAnswerOneByOne) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  hwzs::setDaemonPort(server.port);
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  struct Page {
    int count = -1, ids[20] = {}, filled = -1, total = -1, groups[2] = {};
    unsigned ranks[20] = {};
    char terms[64] = "";
    const char** values[2] = {};
    const int* counts[2] = {};
    int groupTotal = -1;
    const char* item[3] = {};
    int lengths[3] = {};
  };
  const char* fields[2] = {"KEY", "TITLE"};
  const int prefixes[2] = {0, 3};
  int sizes[3] = {0, 200, 0};
  // Each call with its reading of the results (a call's answer memory
  // lasts until the next call of the handle, or the batch's end).
  std::vector<std::pair<std::function<int(Page&)>, std::function<std::string(const Page&)>>> calls = {
      {[&](Page& p) { return HWZS_GetItemCount(err, h, 0, 1, &p.count); },
       [](const Page& p) { return std::to_string(p.count); }},
      {[&](Page&) { return HWZS_SetHighlightSchemeField(err, h, 0, 1, "TITLE BODY", sizes); },
       [](const Page&) { return std::string("set"); }},
      {[&](Page& p) {
         return HWZS_SubmitQuery2(err, h, 0, 1, p.ids, p.ranks, &p.filled, &p.total, p.terms, sizeof p.terms, 0, 20, 0,
                                  0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, "alpha",
                                  nullptr);
       },
       [](const Page& p) {
         std::string out = std::to_string(p.filled) + "/" + std::to_string(p.total) + "|" + p.terms;
         for (int i = 0; i < p.filled; i++) out += "|" + std::to_string(p.ids[i]) + ":" + std::to_string(p.ranks[i]);
         return out;
       }},
      {[&](Page& p) {
         return HWZS_CountFieldGroups(err, h, 0, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "alpha",
                                      nullptr, 2, fields, prefixes, p.groups, p.values, p.counts, &p.groupTotal);
       },
       [](const Page& p) {
         std::string out = std::to_string(p.groupTotal);
         for (int f = 0; f < 2; f++)
           for (int g = 0; g < p.groups[f]; g++) out += "|" + std::string(p.values[f][g]) + "=" + std::to_string(p.counts[f][g]);
         return out;
       }},
      {[&](Page& p) { return HWZS_GetByID(err, h, 0, 1, 2, "TITLE KEY BODY", p.item, p.lengths); },
       [](const Page& p) {
         std::string out;
         for (int i = 0; i < 3; i++) out += "|" + std::string(p.item[i], (size_t)p.lengths[i]);
         return out;
       }},
  };
  Page alone, together;
  std::string expected, got;
  for (auto& [call, read] : calls) {
    ASSERT_EQ(call(alone), 0) << err;
    expected += read(alone) + "\n";
  }
  ASSERT_EQ(HWZS_BeginBatch(err, h), 0) << err;
  for (auto& [call, read] : calls) ASSERT_EQ(call(together), 0) << err;
  ASSERT_EQ(HWZS_EndBatch(err, h, nullptr), 0) << err;
  for (auto& [call, read] : calls) got += read(together) + "\n";
  EXPECT_EQ(got, expected);
  EXPECT_NE(expected.find("|3:900|1:500\n"), std::string::npos) << expected;

  // Large replies beside requests of 1 MiB each (a key nobody holds).
  const std::string key(1 << 20, 'k');
  constexpr int kLarge = 6;
  int large[kLarge] = {kLargeRowIds + 512, kLargeRowIds + 512, kLargeRowIds + 512, kLargeRowIds + 512,
                       kLargeRowIds + 512, kLargeRowIds + 512};
  const char* bodies[8][kLarge] = {};
  int bodyLengths[8][kLarge] = {};
  const char* failures[8][kLarge] = {};
  int answered[8] = {};
  const char* keyed[8] = {};
  int keyedLengths[8] = {};
  ASSERT_EQ(HWZS_BeginBatch(err, h), 0) << err;
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(HWZS_GetByIDs(err, h, 0, 1, kLarge, large, "BODY", bodies[i], bodyLengths[i], failures[i], &answered[i]),
              0);
    ASSERT_EQ(HWZS_GetByKey(err, h, 0, 1, key.c_str(), "TITLE", keyed, keyedLengths), 0);
  }
  int failedAt = -9;
  EXPECT_EQ(HWZS_EndBatch(err, h, &failedAt), 1);
  EXPECT_EQ(failedAt, 1) << "the first keyed read fails: no such key";
  for (int i = 0; i < 8; i++) EXPECT_EQ(answered[i], kLarge) << i;
  // Every row byte for byte (read straight into the reply's place, past
  // what a read took ahead), while the batch's answers last.
  for (int i = 0; i < 8; i++)
    for (int r = 0; r < kLarge; r++) {
      ASSERT_EQ(bodyLengths[i][r], 512 * 1024) << i << " " << r;
      EXPECT_EQ(std::count(bodies[i][r], bodies[i][r] + bodyLengths[i][r], 'b'), 512 * 1024) << i << " " << r;
    }
  // The handle serves on after it.
  int count = -1;
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
  hwzs::setDaemonPort(0);
}

}  // namespace
