// The socket server seen from the wire: exact request and reply bytes,
// refusals of bad framing and bad numbers, handles, kept connections, and
// the stop.
#include <gtest/gtest.h>
#include <ctype.h>
#include <linux/tcp.h>
#include <stddef.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "indexer/hs-handles.h"
#include "sys/sy-clock.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using namespace hsfake;

class HsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok) << server.error;
    locked([](State& s) {
      s.failText.clear();
      return 0;
    });
  }
  ServerScope server;
  int port() const { return server.port; }
  // What the server's log file holds now.
  std::string logText() const {
    std::string log;
    FILE* f = fopen((server.root + "/temp/hwz.log").c_str(), "rb");
    if (f == nullptr) return log;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) log.append(chunk, n);
    fclose(f);
    return log;
  }
};

TEST_F(HsServerTest, HeaderOnlyAndPingTravelByteForByte) {
  std::string create = request(HS_CREATE_HANDLE);
  ASSERT_EQ(create.size(), 21u);
  EXPECT_EQ(intAt(create, 0), 17);
  std::string r = roundTrip(port(), create);
  ASSERT_EQ(r.size(), 15u);  // 12-byte reply and "BYE"
  EXPECT_EQ(r.substr(0, 8), be32(8) + be32(0));
  EXPECT_EQ(r.substr(12), "BYE");

  std::string ping = request(HS_PING, std::string("PING\0", 5));
  ASSERT_EQ(ping.size(), 26u);
  EXPECT_EQ(roundTrip(port(), ping), be32(9) + be32(0) + std::string("PONG\0", 5) + "BYE");
  EXPECT_EQ(roundTrip(port(), request(HS_PING, std::string("PONK\0", 5))),
            failure("wrong ping message(server)") + "BYE");
}

TEST_F(HsServerTest, FramingRefusals) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // the failure reply's text
  } cases[] = {
      {"too long", be32(0x600001) + pass(), "packet is too long(server)\n\t"},
      {"negative", std::string("\xff\xff\xff\xff", 4), "packet length is negative(server)\n\t"},
      {"length 0", be32(0), "wrong password(server)"},
      {"wrong pass", request(HS_PING, std::string("PING\0", 5), "notTheRight!"), "wrong password(server)"},
      {"pass only", be32(13) + pass(), "wrong request(server)"},
      {"code 2", request(2), "wrong request(server)"},
      {"code 5", request(5), "wrong request(server)"},
      {"code 17", request(17), "wrong request(server)"},
      {"code 0", request(0), "wrong request(server)"},
      {"code -1", request(-1), "wrong request(server)"},
      {"code 50", request(50), "wrong request(server)"},
      {"script off", request(HS_RUN_SCRIPT, be32(1) + str("drop table x")), "wrong request(server)"},
  };
  for (const Case& c : cases) {
    std::string r = roundTrip(port(), c.bytes);
    ASSERT_GE(r.size(), 3u) << c.name;
    EXPECT_EQ(r.substr(r.size() - 3), "BYE") << c.name;
    std::string reply = r.substr(0, r.size() - 3);
    EXPECT_EQ(intAt(reply, 4), 1) << c.name;
    EXPECT_EQ(reply.substr(12, reply.size() - 13).substr(0, c.text.size()), c.text) << c.name;
    EXPECT_EQ(intAt(reply, 0), static_cast<int32_t>(reply.size() - 4)) << c.name;
  }
}

TEST_F(HsServerTest, LargestLengthIsAcceptedAndItsBodyRead) {
  std::string body = pass() + be32(HS_PING) + std::string("PING\0", 5);
  body.resize(0x600000, 'x');
  EXPECT_EQ(roundTrip(port(), be32(0x600000) + body), be32(9) + be32(0) + std::string("PONG\0", 5) + "BYE");
}

TEST_F(HsServerTest, ItemValuesTravelByLengthAndListsSplitAtBlanksAndTabs) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  std::string r = roundTrip(port(), request(HS_GET_BY_ID, be32(h) + be32(0) + be32(1) + be32(2) + str("TITLE  \tKEY ")));
  std::string want = be32(0) + be32(2) + be32(10) + std::string("ten\0bytes!\0", 11) + str("/doc/two.txt");
  EXPECT_EQ(r, be32(static_cast<int32_t>(want.size())) + want + "BYE");
  // A column answer stops at the value's first zero byte.
  r = roundTrip(port(), request(HS_GET_FIELD_COLUMN_BY_IDS,
                               be32(h) + be32(0) + be32(1) + be32(2) + be32(2) + be32(9) + str("TITLE")));
  want = be32(0) + be32(2) + str("ten") + str("");
  EXPECT_EQ(r, be32(static_cast<int32_t>(want.size())) + want + "BYE");
  // Cut inside the field list.
  std::string cut = request(HS_GET_BY_ID, be32(h) + be32(0) + be32(1) + be32(2) + str("TITLE KEY"));
  cut = cut.substr(0, cut.size() - 4);
  cut.replace(0, 4, be32(static_cast<int32_t>(cut.size() - 4)));
  EXPECT_EQ(roundTrip(port(), cut), failure("check packet buffer length!") + "BYE");
}

// Several items in one reply, each as its own read: values by length, a
// failed read as its text beside the others; a reply that would pass its
// size limit holds the items before that, and a first item past it alone
// is answered as a failure.
TEST_F(HsServerTest, SeveralItemsTravelInOneReply) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  auto ask = [&](std::vector<int32_t> ids, const std::string& fields) {
    std::string args = be32(h) + be32(0) + be32(1) + be32(static_cast<int32_t>(ids.size()));
    for (int32_t id : ids) args += be32(id);
    return roundTrip(port(), request(HS_GET_BY_IDS, args + str(fields)));
  };
  std::string want = be32(0) + be32(3) + be32(0) + be32(2) + be32(10) + std::string("ten\0bytes!\0", 11) +
                     str("/doc/two.txt") + be32(1) + str("doesnot exist") + be32(0) + be32(2) + str("first") +
                     str("/doc/one.txt");
  EXPECT_EQ(ask({2, 9, 1}, "TITLE \tKEY"), be32(static_cast<int32_t>(want.size())) + want + "BYE");
  want = be32(0) + be32(0);
  EXPECT_EQ(ask({}, "TITLE"), be32(static_cast<int32_t>(want.size())) + want + "BYE");

  const int32_t threeMiB = kLargeRowIds + 3 * 1024;
  std::string r = ask({threeMiB, threeMiB, 2}, "BODY");
  EXPECT_EQ(intAt(r, 4), 0);
  EXPECT_EQ(intAt(r, 8), 1) << "the second would pass the limit";
  EXPECT_EQ(intAt(r, 0), static_cast<int32_t>(r.size() - 3 - 4));
  EXPECT_LE(r.size() - 3 - 4, static_cast<size_t>(HS_MAX_PACKET));
  r = ask({kLargeRowIds + 7 * 1024, 2}, "BODY");
  want = be32(0) + be32(2) + be32(1) + str("packet is too long(server)") + be32(0) + be32(1) + str("beta");
  EXPECT_EQ(r, be32(static_cast<int32_t>(want.size())) + want + "BYE");
}

// A request's log entries stay together: an entry another thread makes
// while the request runs lands before them or after them, never between.
TEST_F(HsServerTest, ARequestsLogEntriesStayTogether) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  closeGate();
  int slow = connectTo(port());
  sendBytes(slow, request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(kLoggingTable)));
  for (int i = 0; i < 1000 && state().inGate.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(state().inGate.load(), 1);
  writeLog("another thread's entry", true, true);
  openGate();
  EXPECT_EQ(intAt(readAll(slow), 4), 0);
  close(slow);
  const std::string log = logText();
  const size_t other = log.find("another thread's entry"), start = log.find("count of the logging table: start"),
               end = log.find("count of the logging table: end");
  ASSERT_NE(other, std::string::npos) << log;
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(start, end);
  EXPECT_TRUE(other < start || other > end) << log;
}

TEST_F(HsServerTest, WireNumbersAreBoundedBeforeUse) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  std::string fields65;
  for (int i = 0; i < 65; i++) fields65 += "F ";
  std::string fields64 = fields65.substr(2);
  struct Case {
    const char* name;
    int32_t code;
    std::string args;
  } cases[] = {
      {"status name 256", HS_GET_STATUS, be32(h) + str(std::string(256, 'n'))},
      {"status name negative", HS_GET_STATUS, be32(h) + be32(-1)},
      {"query count negative", HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(255) + be32(0) + be32(-1) + str("") + str("")},
      {"query count huge", HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(255) + be32(0) + be32(0x7fffffff) + str("") + str("")},
      {"query count past the cap", HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(255) + be32(0) + be32(HS_MAX_QUERY_COUNT + 1) + str("") + str("")},
      {"highlight huge", HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(0x7fffffff) + be32(0) + be32(20) + str("") + str("")},
      {"column count past body", HS_GET_FIELD_COLUMN_BY_IDS, be32(h) + be32(0) + be32(1) + be32(1000000) + be32(1) + str("TITLE")},
      {"column count negative", HS_GET_FIELD_COLUMN_BY_IDS, be32(h) + be32(0) + be32(1) + be32(-5) + str("TITLE")},
      {"highlight count differs", HS_SET_HIGHLIGHT_SCHEME_FIELD, be32(h) + be32(0) + be32(1) + str("TITLE BODY") + be32(1) + be32(100)},
      {"highlight count negative", HS_SET_HIGHLIGHT_SCHEME_FIELD, be32(h) + be32(0) + be32(1) + str("TITLE") + be32(-1)},
      {"65 fields read", HS_GET_BY_ID, be32(h) + be32(0) + be32(1) + be32(1) + str(fields65)},
      {"65 fields of items", HS_GET_BY_IDS, be32(h) + be32(0) + be32(1) + be32(1) + be32(1) + str(fields65)},
      {"items negative", HS_GET_BY_IDS, be32(h) + be32(0) + be32(1) + be32(-1) + str("TITLE")},
      {"items past the cap", HS_GET_BY_IDS, be32(h) + be32(0) + be32(1) + be32(HS_MAX_READ_IDS + 1) + std::string(4 * (HS_MAX_READ_IDS + 1), '\0') + str("TITLE")},
      {"items past body", HS_GET_BY_IDS, be32(h) + be32(0) + be32(1) + be32(200) + be32(1) + str("TITLE")},
      {"64 fields set", HS_SET_ITEM_BY_KEY, be32(h) + be32(0) + be32(1) + str("k") + str(fields64)},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    if (std::string(c.name) == "query2 array negative") continue;
    EXPECT_EQ(roundTrip(port(), request(c.code, args)), failure("wrong argument(server)") + "BYE") << c.name;
  }
  // The string array of the second query form: a negative or oversized N.
  for (int32_t n : {-1, 100000}) {
    std::string args = be32(h) + be32(1) + be32(1) + be32(255) + be32(0) + be32(20) + be32(0) + be32(0);
    for (int i = 0; i < 5; i++) args += str("");
    args += be32(n) + str("x") + be32(0) + str("") + str("w") + str("");
    EXPECT_EQ(roundTrip(port(), request(HS_SUBMIT_QUERY2, args)), failure("wrong argument(server)") + "BYE") << n;
  }
  // The limits themselves pass: a 255-byte status name, the most hits.
  std::string r = roundTrip(port(), request(HS_GET_STATUS, be32(h) + str(std::string(255, 'n'))));
  EXPECT_EQ(intAt(r, 4), 0);
  r = roundTrip(port(), request(HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(HS_MAX_HIGHLIGHT) + be32(0) +
                                                     be32(HS_MAX_QUERY_COUNT) + str("") + str("")));
  EXPECT_EQ(intAt(r, 4), 0);
}

TEST_F(HsServerTest, QueryRepliesAndTheirFlags) {
  int32_t h = createHandle(port());
  std::string r = roundTrip(port(), request(HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(255) + be32(0) +
                                                                be32(20) + str("x") + str("")));
  std::string want = be32(0) + be32(2) + be32(3) + be32(900) + be32(1) + be32(500) + be32(2) + be32(2) + str("alpha beta");
  EXPECT_EQ(r, be32(static_cast<int32_t>(want.size())) + want + "BYE");
  EXPECT_EQ(r.size() - 3, 25u + 8 * 2 + 10);
  // Count 0 answers no hits.
  r = roundTrip(port(), request(HS_SUBMIT_QUERY, be32(h) + be32(0) + be32(1) + be32(0) + be32(0) + be32(0) + str("x") + str("")));
  EXPECT_EQ(r, be32(21) + be32(0) + be32(0) + be32(0) + be32(2) + str("") + "BYE");

  struct Case {
    int32_t vol, n, title;
    const char* conditions;
    bool titleOnly;
  } cases[] = {{1, 5, 2, "5|a|b|c|d|e", true}, {0, 0, 0, "none", false}, {0, 3, 1, "3|a|b|c", true},
               {7, 5, 0, "none", false}};
  for (const Case& c : cases) {
    std::string args = be32(h) + be32(c.vol) + be32(1) + be32(255) + be32(0) + be32(20) + be32(0) + be32(c.title);
    for (int i = 0; i < 5; i++) args += str("");
    args += be32(c.n);
    for (int i = 0; i < c.n; i++) args += str(std::string(1, static_cast<char>('a' + i)));
    args += str("") + be32(0) + str("") + str("alpha") + str("");
    r = roundTrip(port(), request(HS_SUBMIT_QUERY2, args));
    EXPECT_EQ(intAt(r, 4), 0) << c.vol;
    EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), c.conditions) << c.vol;
    EXPECT_EQ(locked([](State& s) { return s.lastFlag; }), c.titleOnly) << c.vol;
  }
  // A label flag is true only when it is exactly 1.
  for (int32_t flag : {1, 2, 0}) {
    r = roundTrip(port(), request(HS_LABEL_ITEM_BY_ID, be32(h) + be32(0) + be32(1) + be32(1) + str("work") + be32(flag)));
    EXPECT_EQ(r, be32(4) + be32(0) + "BYE");
    EXPECT_EQ(locked([](State& s) { return s.lastFlag; }), flag == 1) << flag;
  }
}

TEST_F(HsServerTest, HandlesAreCheckedMarkedAndBounded) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  // Destroyed, the value names nothing, and no later handle takes it.
  EXPECT_EQ(roundTrip(port(), request(HS_DESTROY_HANDLE, be32(h))), be32(4) + be32(0) + "BYE");
  std::string getById = request(HS_GET_BY_ID, be32(h) + be32(0) + be32(1) + be32(1) + str("TITLE"));
  EXPECT_EQ(roundTrip(port(), getById), failure("wrong handle(server)") + "BYE");
  int32_t again = createHandle(port());
  EXPECT_NE(again, h);
  EXPECT_EQ(roundTrip(port(), request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(1))), failure("wrong handle(server)") + "BYE");

  // A second request on a busy handle, and a destroy beside it, are refused.
  closeGate();
  int slow = connectTo(port());
  sendBytes(slow, request(HS_GET_BY_ID, be32(again) + be32(0) + be32(1) + be32(1) + str("TITLE")));
  for (int i = 0; i < 500 && state().inGate.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(state().inGate.load(), 1);
  EXPECT_EQ(roundTrip(port(), request(HS_GET_ITEM_COUNT, be32(again) + be32(0) + be32(1))),
            failure("handle busy(server)") + "BYE");
  EXPECT_EQ(roundTrip(port(), request(HS_DESTROY_HANDLE, be32(again))), failure("handle busy(server)") + "BYE");
  openGate();
  EXPECT_EQ(intAt(readAll(slow), 4), 0);
  close(slow);
  EXPECT_EQ(roundTrip(port(), request(HS_GET_ITEM_COUNT, be32(again) + be32(0) + be32(1))),
            be32(8) + be32(0) + be32(3) + "BYE");

  // At most HS_MAX_HANDLES live at once.
  int live = hsHandleCount();
  for (int i = live; i < HS_MAX_HANDLES; i++) ASSERT_GE(createHandle(port()), 0);
  int before = state().destroyed.load();
  EXPECT_EQ(roundTrip(port(), request(HS_CREATE_HANDLE)), failure("too many handles(server)") + "BYE");
  EXPECT_EQ(state().destroyed.load(), before + 1);  // the one made past the cap
}

// A destroy that fails leaves the handle the client's: it still answers,
// and the next destroy frees it (none is lost between the two).
TEST_F(HsServerTest, AFailedDestroyKeepsTheHandle) {
  int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  int live = hsHandleCount(), destroyed = state().destroyed.load();
  locked([](State& s) {
    s.destroyFailText = "not initialized";
    return 0;
  });
  EXPECT_EQ(roundTrip(port(), request(HS_DESTROY_HANDLE, be32(h))), failure("not initialized") + "BYE");
  locked([](State& s) {
    s.destroyFailText.clear();
    return 0;
  });
  EXPECT_EQ(hsHandleCount(), live);
  EXPECT_EQ(roundTrip(port(), request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(1))),
            be32(8) + be32(0) + be32(3) + "BYE");
  EXPECT_EQ(roundTrip(port(), request(HS_DESTROY_HANDLE, be32(h))), be32(4) + be32(0) + "BYE");
  EXPECT_EQ(state().destroyed.load(), destroyed + 1);
  EXPECT_EQ(hsHandleCount(), live - 1);
}

TEST_F(HsServerTest, KeptConnectionServesManyRequestsThenSaysBye) {
  int s = connectTo(port());
  sendBytes(s, request(HS_KEEP_OPEN));
  EXPECT_EQ(readN(s, 8), be32(4) + be32(0));
  std::string ping = request(HS_PING, std::string("PING\0", 5));
  for (int i = 0; i < 3; i++) {
    sendBytes(s, ping);
    EXPECT_EQ(readN(s, 13), be32(9) + be32(0) + std::string("PONG\0", 5)) << i;
  }
  // A failing operation keeps the connection; the next request is served.
  locked([](State& s) {
    s.failText = "not initialized";
    return 0;
  });
  int32_t h = createHandle(port());
  sendBytes(s, request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(1)));
  EXPECT_EQ(readN(s, 28), failure("not initialized"));
  locked([](State& s) {
    s.failText.clear();
    return 0;
  });
  sendBytes(s, ping);
  EXPECT_EQ(readN(s, 13).size(), 13u);
  shutdown(s, SHUT_WR);
  EXPECT_EQ(readAll(s), "");
  close(s);
}

// Requests written together on a kept connection are answered one after
// the other in their order, a failing one in its place and the ones after
// it still served; whether the worker that served a request reads the
// next or the connection went back to the I/O thread in between (a pause
// past the worker's linger), which must leave the requests after the
// first where they are.
// Four requests for one handle (a count, a wrong handle's count, a ping, a
// count) as they are written together, and their replies in that order.
struct FourRequests {
  std::string written, answered;
};
// A connection to port the server keeps open, or -1.
int keptConnection(int port) {
  int s = connectTo(port);
  if (s >= 0 && sendBytes(s, request(HS_KEEP_OPEN)) && readN(s, 8) == be32(4) + be32(0)) return s;
  if (s >= 0) close(s);
  return -1;
}

FourRequests fourRequests(int32_t h) {
  const std::string ping = request(HS_PING, std::string("PING\0", 5));
  const std::string pong = be32(9) + be32(0) + std::string("PONG\0", 5);
  const std::string count = request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(1));
  const std::string counted = be32(8) + be32(0) + be32(3);
  const std::string wrong = request(HS_GET_ITEM_COUNT, be32(h + 1000) + be32(0) + be32(1));
  return {count + wrong + ping + count, counted + failure(HS_WRONG_HANDLE_TEXT) + pong + counted};
}

// Written whole, then cut at every byte (inside a length word, a pass
// phrase, a body, or at a request's end), with a pause past the worker's
// linger after the first piece, so that either reader may take either
// piece: every request is answered once, in order.
TEST_F(HsServerTest, RequestsWrittenTogetherOrCutAnywhereAreAnsweredInTheirOrder) {
  const int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  int s = keptConnection(port());
  ASSERT_GE(s, 0);
  const FourRequests four = fourRequests(h);
  std::vector<size_t> cuts(3, four.written.size());
  for (size_t cut = 1; cut < four.written.size(); cut++) cuts.push_back(cut);
  for (size_t cut : cuts) {
    ASSERT_TRUE(sendBytes(s, four.written.substr(0, cut))) << cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HS_LINGER_MS));
    if (cut < four.written.size()) ASSERT_TRUE(sendBytes(s, four.written.substr(cut))) << cut;
    ASSERT_EQ(readN(s, four.answered.size()), four.answered) << "cut at " << cut;
  }
  close(s);
}

// Requests written together whose bytes pass what one read takes ahead,
// or whose long bodies are read past it: each answered, in order, and the
// connection still in step after them.
TEST_F(HsServerTest, LongRunsAndLongRequestsWrittenTogetherAreAnsweredInOrder) {
  // A ping padded to size bytes (its handler reads the word alone).
  auto ping = [](size_t size) {
    std::string r = request(HS_PING, std::string("PING\0", 5));
    r.resize(size, 'x');
    const std::string length = be32(static_cast<int32_t>(size - 4));
    return r.replace(0, 4, length);
  };
  const std::string pong = be32(9) + be32(0) + std::string("PONG\0", 5);
  const size_t kShort = 26, kLong = 10000;
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
  } cases[] = {
      {"a long request between short ones", {kShort, kLong, kShort}},
      {"a long request first", {kLong, kShort, kShort}},
      {"more short requests than one read takes", std::vector<size_t>(400, kShort)},
      {"a long request whose head is cut by the read's end", {4082, kLong, kShort}},
      // The first read leaves the second's head and 75 bytes of its body.
      {"a long request whose rest is one read's length", {4000, 21 + 75 + 4096, kShort}},
      {"two long requests", {kLong, kLong}},
  };
  int s = keptConnection(port());
  ASSERT_GE(s, 0);
  for (const Case& c : cases) {
    std::string written, answered;
    for (size_t size : c.sizes) {
      written += ping(size);
      answered += pong;
    }
    ASSERT_TRUE(sendBytes(s, written)) << c.what;
    EXPECT_EQ(readN(s, answered.size()), answered) << c.what;
    ASSERT_TRUE(sendBytes(s, ping(kShort))) << c.what;
    ASSERT_EQ(readN(s, pong.size()), pong) << c.what;
  }
  close(s);
}

// The data segments this end of a connection has received, as the kernel
// counts them.
uint32_t dataSegmentsIn(int s) {
  tcp_info info{};
  socklen_t n = sizeof info;
  if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &n) != 0 || n < offsetof(tcp_info, tcpi_data_segs_in) + 4)
    return UINT32_MAX;
  return info.tcpi_data_segs_in;
}

// Requests that came together are answered together: their replies reach
// the client as one segment, whoever served the first (the I/O thread's
// worker, or the worker still lingering on the connection).
TEST_F(HsServerTest, RepliesToRequestsWrittenTogetherLeaveTogether) {
  const int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  int s = keptConnection(port());
  ASSERT_GE(s, 0);
  const FourRequests four = fourRequests(h);
  for (int round = 0; round < 4; round++) {
    const uint32_t before = dataSegmentsIn(s);
    ASSERT_NE(before, UINT32_MAX);
    ASSERT_TRUE(sendBytes(s, four.written));
    ASSERT_EQ(readN(s, four.answered.size()), four.answered) << round;
    EXPECT_EQ(dataSegmentsIn(s) - before, 1u) << round;
    // Every other round past the worker's linger: the I/O thread reads it.
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5 * HS_LINGER_MS));
  }
  close(s);
}

// One reply read by its length word.
std::string readReply(int s) {
  const std::string head = readN(s, 4);
  return head.size() == 4 ? head + readN(s, static_cast<size_t>(intAt(head, 0))) : head;
}

// The replies held for a run's last request go at once when they would
// pass their cap: a request in mid-run that takes long holds no more than
// that of the replies before it. Under the cap they wait for it, and every
// reply still comes once, in order.
TEST_F(HsServerTest, HeldRepliesPastTheirCapLeaveBeforeALongRequestEnds) {
  const int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  const std::string large = request(HS_GET_BY_ID, be32(h) + be32(0) + be32(1) + be32(kLargeRowIds + 20) + str("BODY"));
  const std::string slowCount = request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(kLoggingTable));
  const std::string counted = be32(8) + be32(0) + be32(3);
  int s = keptConnection(port());
  ASSERT_GE(s, 0);
  ASSERT_TRUE(sendBytes(s, large));
  const std::string one = readReply(s);
  ASSERT_EQ(intAt(one, 4), 0);
  // The most of these replies the cap holds together.
  const size_t underCap = HS_HELD_REPLY_BYTES / one.size();
  ASSERT_GE(underCap, 1u);
  struct Case {
    const char* what;
    size_t before;  // large replies written ahead of the long request
    bool leaveFirst;
  } cases[] = {
      {"as many as the cap holds", underCap, false},
      {"one more than the cap holds", underCap + 1, true},
      {"twice what the cap holds", 2 * underCap + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    closeGate();
    std::string written;
    for (size_t i = 0; i < c.before; i++) written += large;
    ASSERT_TRUE(sendBytes(s, written + slowCount));
    for (int i = 0; i < 1000 && state().inGate.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(state().inGate.load(), 1);
    // Past the cap, the replies sent before the long request began are
    // there while it runs: at least the first of them.
    struct pollfd p = {s, POLLIN, 0};
    const bool early = poll(&p, 1, 200) == 1;
    EXPECT_EQ(early, c.leaveFirst);
    openGate();
    for (size_t i = 0; i < c.before; i++) ASSERT_EQ(readReply(s), one) << "reply " << i;
    ASSERT_EQ(readN(s, counted.size()), counted);
  }
  close(s);
}

// A request of a run that is refused (its framing) closes the connection
// after the replies held before it: they come first, in order.
TEST_F(HsServerTest, ARefusalInARunComesAfterTheRepliesHeldBeforeIt) {
  const std::string ping = request(HS_PING, std::string("PING\0", 5));
  const std::string pong = be32(9) + be32(0) + std::string("PONG\0", 5);
  struct Case {
    const char* what;
    std::string refused, answer;
  } cases[] = {
      {"a wrong pass phrase", request(HS_PING, std::string("PING\0", 5), "wrongPhrase!"),
       failure("wrong password(server)")},
      {"a code not served", request(2), failure("wrong request(server)")},
  };
  for (const Case& c : cases) {
    int s = keptConnection(port());
    ASSERT_GE(s, 0) << c.what;
    ASSERT_TRUE(sendBytes(s, ping + ping + c.refused)) << c.what;
    EXPECT_EQ(readAll(s), pong + pong + c.answer + "BYE") << c.what;
    close(s);
  }
}

// A request's log entries are in the log before any byte of its reply
// reaches the client, and the entries of a request that changed anything
// are there before the next request of its run runs, although its reply
// waits for that one's: a kill in mid-run loses no entry of a change.
TEST_F(HsServerTest, AChangesLogEntriesReachTheLogBeforeTheNextRequestOfItsRun) {
  const int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  int s = keptConnection(port());
  ASSERT_GE(s, 0);
  const std::string label = request(HS_SET_LABEL, be32(h) + str("kept-run-label") + str("a label"));
  const std::string slowCount = request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(kLoggingTable));
  closeGate();
  ASSERT_TRUE(sendBytes(s, label + slowCount));
  for (int i = 0; i < 1000 && state().inGate.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(state().inGate.load(), 1);
  EXPECT_NE(logText().find("label set: kept-run-label"), std::string::npos) << logText();
  openGate();
  EXPECT_EQ(readN(s, 8), be32(4) + be32(0));
  EXPECT_EQ(readN(s, 12), be32(8) + be32(0) + be32(3));
  const std::string log = logText();
  const size_t labelled = log.find("label set: kept-run-label"), end = log.find("count of the logging table: end");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(labelled, end);
  close(s);
}

// Before each request of a run the server says whether a search already
// waits whole behind it (what a count's ranking of every match is for);
// any other request behind it, a search not yet whole, or none, is no.
TEST_F(HsServerTest, EachRequestIsToldWhetherAWholeSearchWaitsBehindIt) {
  const int32_t h = createHandle(port());
  ASSERT_GE(h, 0);
  const std::string count = request(HS_GET_ITEM_COUNT, be32(h) + be32(0) + be32(1));
  const std::string ping = request(HS_PING, std::string("PING\0", 5));
  std::string args = be32(h) + be32(0) + be32(1) + be32(255) + be32(0) + be32(20) + be32(0) + be32(0);
  for (int i = 0; i < 5; i++) args += str("");
  args += be32(0) + str("") + be32(0) + str("") + str("alpha") + str("");
  const std::string search = request(HS_SUBMIT_QUERY2, args);
  // Bytes past a request's words are not read by its handler.
  const std::string longSearch = request(HS_SUBMIT_QUERY2, args + std::string(9000, '\0'));
  struct Case {
    const char* what;
    std::vector<std::string> together;  // written in one send
    std::string later;                  // sent once the replies to those came
    std::vector<bool> marks;
  } cases[] = {
      {"a search behind the count", {count, search}, "", {true, false}},
      {"a ping behind the count", {count, ping}, "", {false, false}},
      {"a search behind a ping", {count, ping, search}, "", {false, true, false}},
      {"the count alone", {count}, "", {false}},
      {"a search of which only a part came", {count, search.substr(0, 10)}, search.substr(10), {false, false}},
      {"a search head without its body", {count, search.substr(0, HS_HEADER_SIZE)}, search.substr(HS_HEADER_SIZE),
       {false, false}},
      {"a search longer than one read takes, whole behind the count", {count, longSearch}, "", {true, false}},
      {"a long search of which only a part came", {count, longSearch.substr(0, 6000)}, longSearch.substr(6000),
       {false, false}},
  };
  for (const Case& c : cases) {
    locked([](State& s) {
      s.searchNext.clear();
      return 0;
    });
    int s = keptConnection(port());
    ASSERT_GE(s, 0);
    std::string written;
    for (const std::string& r : c.together) written += r;
    ASSERT_TRUE(sendBytes(s, written)) << c.what;
    const size_t whole = c.later.empty() ? c.together.size() : c.together.size() - 1;
    for (size_t i = 0; i < whole; i++) EXPECT_EQ(intAt(readReply(s), 4), 0) << c.what << " reply " << i;
    if (!c.later.empty()) {
      ASSERT_TRUE(sendBytes(s, c.later)) << c.what;
      EXPECT_EQ(intAt(readReply(s), 4), 0) << c.what << " last reply";
    }
    close(s);
    EXPECT_EQ(locked([](State& st) { return st.searchNext; }), c.marks) << c.what;
  }
  // A connection that is not kept serves one request: nothing is behind it.
  locked([](State& s) {
    s.searchNext.clear();
    return 0;
  });
  EXPECT_EQ(intAt(roundTrip(port(), count + search), 4), 0);
  EXPECT_EQ(locked([](State& st) { return st.searchNext; }), std::vector<bool>{false});
}

TEST(HsServerIdle, SilentClientsTimeOutAndKeptConnectionsIdleOut) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  SyClockSpeedScope fast(200);
  int silent = connectTo(server.port);
  int partial = connectTo(server.port);
  sendBytes(partial, be32(40) + pass());
  int kept = connectTo(server.port);
  sendBytes(kept, request(HS_KEEP_OPEN));
  EXPECT_EQ(readN(kept, 8), be32(4) + be32(0));
  EXPECT_EQ(readAll(silent, 3000), failure("cannot receive packet first part(server)\n\ttime out(40 secs)") + "BYE");
  EXPECT_EQ(readAll(partial, 3000), failure("cannot receive packet rest part(server)\n\ttime out(40 secs)") + "BYE");
  EXPECT_EQ(readAll(kept, 3000), "BYE");
  close(silent);
  close(partial);
  close(kept);
}

TEST(HsServerIdle, HandlesUnusedForHalfAnHourAreDestroyed) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  int32_t old = createHandle(server.port);
  int before = state().destroyed.load();
  {
    SyClockSpeedScope fast(2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // 23 minutes
    int32_t recent = createHandle(server.port);
    EXPECT_EQ(state().destroyed.load(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // 13 more
    for (int i = 0; i < 200 && state().destroyed.load() == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state().destroyed.load(), before + 1);
    EXPECT_EQ(roundTrip(server.port, request(HS_GET_ITEM_COUNT, be32(old) + be32(0) + be32(1))),
              failure("wrong handle(server)") + "BYE");
    EXPECT_EQ(intAt(roundTrip(server.port, request(HS_GET_ITEM_COUNT, be32(recent) + be32(0) + be32(1))), 4), 0);
  }
}

// Without the setting the server makes a phrase of its own and stores it
// for the clients of this user; the phrase built into the programs opens
// nothing, and a server started again keeps the stored one.
TEST(HsServerSettings, WithoutASettingTheServerMakesAndStoresItsOwnPhrase) {
  ServerScope server(false, nullptr);
  ASSERT_TRUE(server.ok) << server.error;
  char stored[64];
  uint32_t type = 0, size = sizeof stored;
  ASSERT_EQ(reg_get_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PASS_VALUE, &type, stored, &size), 0);
  ASSERT_EQ(size, HS_PASS_LENGTH + 1u);
  std::string phrase(stored, HS_PASS_LENGTH);
  EXPECT_NE(phrase, HS_PASS_DEFAULT);
  for (char c : phrase) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << phrase;
  std::string ping = std::string("PING\0", 5);
  EXPECT_EQ(roundTrip(server.port, request(HS_PING, ping)), failure("wrong password(server)") + "BYE");
  EXPECT_EQ(roundTrip(server.port, request(HS_PING, ping, phrase.c_str())),
            be32(9) + be32(0) + std::string("PONG\0", 5) + "BYE");
  char again[HS_PASS_LENGTH + 1];
  EXPECT_EQ(hsEnsurePassPhrase(again), 1);
  EXPECT_EQ(std::string(again), phrase);
}

TEST(HsServerSettings, PassPhraseFromTheSettingAndScriptSwitch) {
  ServerScope server(true, "Zq7!rT0p$Lm2");
  ASSERT_TRUE(server.ok);
  std::string ping = std::string("PING\0", 5);
  EXPECT_EQ(roundTrip(server.port, request(HS_PING, ping)), failure("wrong password(server)") + "BYE");
  EXPECT_EQ(roundTrip(server.port, request(HS_PING, ping, "Zq7!rT0p$Lm2")),
            be32(9) + be32(0) + std::string("PONG\0", 5) + "BYE");
  std::string r = roundTrip(server.port, request(HS_RUN_SCRIPT, be32(1) + str("stats"), "Zq7!rT0p$Lm2"));
  EXPECT_EQ(r, be32(18) + be32(0) + str("ran stats") + "BYE");
  r = roundTrip(server.port, request(HS_RUN_SCRIPT, be32(0) + str("stats"), "Zq7!rT0p$Lm2"));
  EXPECT_EQ(r, be32(9) + be32(0) + str("") + "BYE");
}

// A script still running when the stop's wait is over is waited for:
// nothing of it runs after DM_KillDaemon returns (the engine's services are
// finalised right after).
TEST(HsServerLifecycle, AScriptPastTheStopWaitEndsBeforeTheStopReturns) {
  ServerScope server(true);
  ASSERT_TRUE(server.ok);
  SyClockSpeedScope fast(100);  // the 6 s wait takes 60 ms
  closeGate();
  int before = state().scriptsDone.load();
  int s = connectTo(server.port);
  sendBytes(s, request(HS_RUN_SCRIPT, be32(0) + str("create volume file ;")));
  for (int i = 0; i < 1000 && state().inGate.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(state().inGate.load(), 1);
  std::atomic<bool> stopped{false};
  std::atomic<int> doneAtReturn{-1};
  std::thread stopper([&] {
    DM_KillDaemon();
    doneAtReturn = state().scriptsDone.load();
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the stop wait four times over
  EXPECT_FALSE(stopped.load());
  openGate();
  stopper.join();
  server.ok = false;
  EXPECT_EQ(doneAtReturn.load(), before + 1);
  EXPECT_EQ(hsServerStats().workers, 0);
  close(s);
}

TEST(HsServerLifecycle, StartFailsOnATakenPortAndStopJoinsRequestsInFlight) {
  ServerScope server;
  ASSERT_TRUE(server.ok);
  char err[HS_ERROR_SIZE];
  EXPECT_EQ(DM_StartDaemon(err, server.port), 1);

  int32_t h[HS_MAX_WORKERS];
  for (int32_t& v : h) v = createHandle(server.port);
  int kept = connectTo(server.port);
  sendBytes(kept, request(HS_KEEP_OPEN));
  EXPECT_EQ(readN(kept, 8).size(), 8u);
  closeGate();
  std::vector<int> inFlight;
  for (int32_t v : h) {
    int s = connectTo(server.port);
    sendBytes(s, request(HS_GET_BY_ID, be32(v) + be32(0) + be32(1) + be32(1) + str("TITLE")));
    inFlight.push_back(s);
  }
  for (int i = 0; i < 1000 && state().inGate.load() < HS_MAX_WORKERS; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(state().inGate.load(), HS_MAX_WORKERS);
  EXPECT_LE(hsServerStats().workers, HS_MAX_WORKERS);
  int destroyedBefore = state().destroyed.load();
  // The operations finish a little after the stop began.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    openGate();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DM_KillDaemon(), 0);
  server.ok = false;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  release.join();
  EXPECT_EQ(hsServerStats().workers, 0);
  EXPECT_EQ(state().inGate.load(), 0);
  EXPECT_EQ(hsHandleCount(), 0);
  EXPECT_GE(state().destroyed.load(), destroyedBefore + HS_MAX_WORKERS);
  EXPECT_EQ(connectTo(server.port), -1);
  for (int s : inFlight) close(s);
  close(kept);
}

}  // namespace
