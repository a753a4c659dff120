// The streamed body of one exchange: every byte reaches the sink in pieces
// of bounded size, in order, and no answer can push more than the caller's
// most into it.
#include <gtest/gtest.h>

#include <string>

#include "tests/websupport/ws-test-server.h"
#include "websupport/ws-http.h"

namespace {

struct Taken {
  std::string bytes;
  int largestPiece = 0;
  int refuseAfter = -1;  // the sink fails once it holds this many bytes
};

int takeBytes(void* context, const char* bytes, int n) {
  Taken* t = static_cast<Taken*>(context);
  t->bytes.append(bytes, (size_t)n);
  if (n > t->largestPiece) t->largestPiece = n;
  return t->refuseAfter >= 0 && (int)t->bytes.size() >= t->refuseAfter ? -1 : 0;
}

class HttpStream : public testing::Test {
 protected:
  void SetUp() override { WsSetResolver(test_resolver); }
  void TearDown() override { WsSetResolver(nullptr); }

  int exchange(const std::string& path, int64_t most, Taken* taken, int64_t* length) {
    HttpRequest* request = nullptr;
    int r = MakeHttpRequest((server_.base() + path).c_str(), &request);
    if (r != 0) return r;
    int systemError = 0;
    r = HttpExchangeToSink(request, &systemError, 5, most, takeBytes, taken, length);
    FreeHttpRequest(request);
    return r;
  }

  TestServer server_{"127.0.0.2"};
};

std::string sized(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(HttpStream, EveryBodyFormReachesTheSinkWholeInBoundedPieces) {
  std::string big;
  for (int i = 0; big.size() < 300000; i++) big += std::to_string(i) + ",";
  server_.on("/sized", {sized(big)});
  server_.on("/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n"});
  server_.on("/close", {"HTTP/1.0 200 OK\r\n\r\n" + big});
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {{"/sized", big}, {"/chunked", "hello, world"}, {"/close", big}};
  for (const Case& c : cases) {
    Taken t;
    int64_t length = -1;
    EXPECT_EQ(exchange(c.path, (int64_t)c.body.size(), &t, &length), 0) << c.path;
    EXPECT_EQ(t.bytes, c.body) << c.path;
    EXPECT_EQ(length, (int64_t)c.body.size()) << c.path;
    // Memory does not grow with the file: the pieces stay small.
    EXPECT_LE(t.largestPiece, 64 * 1024) << c.path;
  }
}

TEST_F(HttpStream, AnswersPastTheMostOrCutShortFail) {
  std::string body(100000, 'x');
  server_.on("/sized", {sized(body)});
  server_.on("/close", {"HTTP/1.0 200 OK\r\n\r\n" + body});
  server_.on("/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n186a0\r\n" + body + "\r\n0\r\n\r\n"});
  server_.on("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"});
  server_.on("/missing", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno\n"});
  server_.on("/gzip", {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"});
  struct Case {
    const char* path;
    int64_t most;
    int result;
    size_t mostTaken;  // the sink never holds more
  } cases[] = {
      {"/sized", 99999, HTTP_BODY_TOO_LARGE, 0},  // refused before a byte is read
      {"/close", 99999, HTTP_BODY_TOO_LARGE, 99999},
      {"/chunked", 99999, HTTP_BODY_TOO_LARGE, 0},
      {"/short", 100, -1, 5},
      {"/missing", 100, 404, 0},
      {"/gzip", 100, HTTP_NOT_TEXT, 0},
  };
  for (const Case& c : cases) {
    Taken t;
    int64_t length = 0;
    int r = exchange(c.path, c.most, &t, &length);
    if (c.result == -1)
      EXPECT_NE(r, 0) << c.path;
    else
      EXPECT_EQ(r, c.result) << c.path;
    EXPECT_LE(t.bytes.size(), c.mostTaken) << c.path;
  }
  // A sink that fails (a full disk) ends the exchange as failed.
  Taken refusing;
  refusing.refuseAfter = 1;
  int64_t length = 0;
  EXPECT_NE(exchange("/sized", 100000, &refusing, &length), 0);
}

}  // namespace
