// The stop message: only this start's token, under the current hour key,
// while the server is stopping, ends a worker; every other "=" message is a
// bad request and the server goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>

#include "tests/webserver/http-fixture.h"
#include "webserver/http-connection.h"
#include "webserver/http-stop.h"
#include "websupport/ws-scramble.h"

namespace {

using httptest::Answer;
using httptest::ServerFixture;

std::string hourKey() {
  char key[16];
  makeHourKey(key, sizeof key);
  return key;
}

// The key of another hour than this one.
std::string otherHourKey() {
  std::string key = hourKey();
  key[9] = key[9] == '0' ? '1' : '0';
  return key;
}

TEST(HttpStop, TokensAreRandomAndTheHourKeyIsTheDateAndHour) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; i++) {
    std::string t = makeStopToken();
    ASSERT_EQ(t.size(), static_cast<size_t>(HTTP_STOP_TOKEN_LENGTH));
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);

  std::string key = hourKey();
  ASSERT_EQ(key.size(), 10u);
  EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The year and the hour, unless the hour turned between the two reads.
  EXPECT_EQ(atoi(key.substr(0, 4).c_str()), local.tm_year + 1900);
  char small[5];
  makeHourKey(small, sizeof small);
  EXPECT_STREQ(small, key.substr(0, 4).c_str());
}

// The two digits that read back as a zero byte under the key: the keyed
// byte itself (a zero rotates to zero); found from "A", which the first
// place rotates right by one (0x41 -> 0xa0).
std::string zeroPair(const std::string& key) {
  char* a = ObscureTextWithKey("A", key.c_str());
  unsigned keyed = static_cast<unsigned>(strtoul(a, nullptr, 16)) ^ 0xa0u;
  free(a);
  char pair[3];
  snprintf(pair, sizeof pair, "%02X", keyed & 0xffu);
  return pair;
}

struct MessageCase {
  const char* name;
  std::string message;
  bool stopping;
  int result;  // what handleRequest returns
  int status;  // the answer's status, 0 for none
};

// One connection over a socket pair: the message, the end of sending, and
// what the connection made of it.
TEST(HttpStop, OnlyThisStartsTokenWhileStoppingEndsAWorker) {
  const std::string token = makeStopToken();
  ASSERT_FALSE(token.empty());
  const std::string valid = makeStopMessage(token, hourKey().c_str());
  ASSERT_EQ(valid.size(), 1 + 2 * token.size());
  std::string otherToken = token;
  otherToken[0] = otherToken[0] == 'A' ? 'B' : 'A';
  const MessageCase cases[] = {
      {"valid while stopping", valid, true, HTTP_STOP_CODE, 0},
      {"valid while running (a replay)", valid, false, 0, 400},
      {"another token", makeStopMessage(otherToken, hourKey().c_str()), true, 0, 400},
      {"another start's token", makeStopMessage(makeStopToken(), hourKey().c_str()), true, 0, 400},
      {"another hour's key", makeStopMessage(token, otherHourKey().c_str()), true, 0, 400},
      {"a revealed zero after the token", valid + zeroPair(hourKey()), true, 0, 400},
      {"the token cut short", valid.substr(0, valid.size() - 2), true, 0, 400},
      {"the token in the clear", "=" + token, true, 0, 400},
      {"an equals sign alone", "=", true, 0, 400},
      {"an HTTP request after it", valid + "GET / HTTP/1.1\r\n\r\n", true, 0, 400},
      {"longer than a message may be", "=" + std::string(HTTP_STOP_MESSAGE_MAX, 'A'), true, 0, 400},
  };
  for (const MessageCase& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    httptest::sendText(pair[1], c.message);
    shutdown(pair[1], SHUT_WR);
    std::atomic<bool> stop{false}, stopping{c.stopping};
    HttpServerContext context;
    context.stop = &stop;
    context.stopping = &stopping;
    int result;
    {
      HttpConnection connection(pair[0], context);
      connection.setStopToken(token.c_str(), HTTP_STOP_CODE);
      char errbuf[HTTP_ERRBUF_SIZE] = "";
      result = connection.handleRequest(errbuf);
      if (c.status == 400) {
        EXPECT_STREQ(errbuf, "Bad Request") << c.name;
      }
    }
    close(pair[0]);
    std::string raw = httptest::readAll(pair[1], 2000);
    close(pair[1]);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(httptest::parseAnswer(raw).status, c.status) << c.name << ": " << raw.substr(0, 40);
  }
}

// A running server answers forty stop messages of every kind 400 and goes on
// serving; its own stop then ends each worker by its message.
TEST(HttpStop, HostileStopMessagesLeaveTheServerServing) {
  const int kWorkers = 4;
  ServerFixture f(kWorkers);
  ASSERT_TRUE(f.ok) << f.error;
  const std::string forms[] = {
      "=",
      "=" + std::string(60, '0'),
      makeStopMessage(makeStopToken(), hourKey().c_str()),
      makeStopMessage(makeStopToken(), otherHourKey().c_str()),
      "=" + std::string(1000, 'F'),
  };
  for (int i = 0; i < 40; i++) {
    const std::string& m = forms[i % 5];
    int s = httptest::connectTo(f.port);
    ASSERT_GE(s, 0);
    httptest::sendText(s, m);
    shutdown(s, SHUT_WR);
    Answer a = httptest::parseAnswer(httptest::readAll(s, 5000));
    close(s);
    EXPECT_EQ(a.status, 400) << i << ": " << m.substr(0, 20);
  }
  EXPECT_EQ(f.exchange(f.get("/run.run*?cgi_mode=1")).status, 200);
  char errbuf[HTTP_ERRBUF_SIZE] = "";
  ASSERT_EQ(f.server.stop(errbuf), 0) << errbuf;
  EXPECT_EQ(f.server.stoppedByMessageCount(), kWorkers);
}

}  // namespace
