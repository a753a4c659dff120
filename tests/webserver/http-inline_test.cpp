// Static files answered by the server's reader thread itself, through raw
// sockets on 127.0.0.1: the same bytes as a worker's answer, the same
// guards, and hostile clients (a half-sent request, a client that never
// reads) that must neither stall those answers nor lose or repeat a byte
// when a worker takes the rest over.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/http-fixture.h"
#include "webserver/http-limits.h"

namespace {

using httptest::Answer;
using httptest::ServerFixture;

class HttpInlineTest : public httptest::OwnRegistryTest {};

// Bytes that differ from one offset to the next over a long stretch, so a
// lost, repeated or shifted piece of a file shows in a comparison.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('!' + (i * 7 + i / 89) % 90);
  return bytes;
}

// The answer without its Date line, the one line two answers of the same
// file given a second apart may differ in.
std::string withoutDate(const std::string& raw) {
  size_t at = raw.find("\r\nDate: ");
  if (at == std::string::npos) return raw;
  size_t end = raw.find("\r\n", at + 2);
  return raw.substr(0, at) + raw.substr(end);
}

long servedByWorkers(const HttpServer& server, int workers) {
  long n = 0;
  for (int i = 0; i < workers; i++) n += server.servedCount(i);
  return n;
}

// The server's listening socket, found among this process's descriptors by
// its port; -1 when there is none.
int listeningSocketOf(int port) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(d)) continue;
    sockaddr_in a;
    socklen_t n = sizeof a;
    int listening = 0;
    socklen_t ln = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && n == sizeof a && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &ln) == 0 && listening) {
      found = fd;
      break;
    }
  }
  closedir(d);
  return found;
}

// Each answer of the reader thread is the one a worker gives for the same
// file (a query sends the same path to a worker); the answers a worker must
// give (a file past the bound, an error, a 304) are given by one, and a
// link on the way is followed by the root's rules on both.
TEST_F(HttpInlineTest, TheReadersAnswersAreTheWorkersBytes) {
  const int workers = 2;
  ServerFixture f(workers);
  ASSERT_TRUE(f.ok) << f.error;
  TqvScratchDir outside("http-inline-out");
  httptest::writeFile(f.root + "/small.css", patterned(4096));
  httptest::writeFile(f.root + "/empty.txt", "");
  httptest::writeFile(f.root + "/joined.js", patterned(HTTP_JOINED_FILE_MAX));
  httptest::writeFile(f.root + "/unjoined.js", patterned(HTTP_JOINED_FILE_MAX + 1));
  httptest::writeFile(f.root + "/bound.js", patterned(HTTP_INLINE_ANSWER_MAX));
  httptest::writeFile(f.root + "/past.bin", patterned(HTTP_INLINE_ANSWER_MAX + 1));
  httptest::writeFile(outside.path() + "/secret.txt", "secret");
  mkdir((f.root + "/sub").c_str(), 0755);
  ASSERT_EQ(symlink("../small.css", (f.root + "/sub/link.css").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/secret.txt").c_str(), (f.root + "/out.txt").c_str()), 0);
  httptest::writeFile(f.root + "/.hidden", "hidden");
  Answer first = f.exchange(f.get("/small.css"));
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.header("etag");
  ASSERT_FALSE(etag.empty());
  struct Case {
    const char* path;
    std::string extra;
    int status;
    size_t bodySize;
    bool byReader;
  } cases[] = {
      {"/small.css", "", 200, 4096, true},
      {"/empty.txt", "", 200, 0, true},
      {"/joined.js", "", 200, static_cast<size_t>(HTTP_JOINED_FILE_MAX), true},
      {"/unjoined.js", "", 200, static_cast<size_t>(HTTP_JOINED_FILE_MAX + 1), true},
      {"/joined.js", "Range: bytes=5000-9999\r\n", 206, 5000, true},
      {"/bound.js", "", 200, static_cast<size_t>(HTTP_INLINE_ANSWER_MAX), true},
      {"/small.css", "Range: bytes=100-199\r\n", 206, 100, true},
      {"/sub/link.css", "", 200, 4096, true},
      {"/past.bin", "", 200, static_cast<size_t>(HTTP_INLINE_ANSWER_MAX + 1), false},
      {"/small.css", "If-None-Match: " + etag + "\r\n", 304, 0, false},
      {"/out.txt", "", 404, 0, false},
      {"/.hidden", "", 404, 0, false},
      {"/sub", "", 403, 0, false},
      {"/missing.txt", "", 404, 0, false},
  };
  for (const Case& c : cases) {
    long readerBefore = f.server.readerAnsweredCount();
    long workersBefore = servedByWorkers(f.server, workers);
    Answer inline_ = f.exchange(f.get(c.path, c.extra));
    long byReader = f.server.readerAnsweredCount() - readerBefore;
    EXPECT_EQ(byReader, c.byReader ? 1 : 0) << c.path << " " << c.extra;
    Answer byWorker = f.exchange(f.get(std::string(c.path) + "?v=1", c.extra));
    EXPECT_EQ(f.server.readerAnsweredCount() - readerBefore, byReader) << c.path << ": a query reached the reader";
    // A worker counts a connection once its close is made, just after the
    // client saw the answer end.
    for (int i = 0; i < 200 && servedByWorkers(f.server, workers) - workersBefore < 2 - byReader; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(servedByWorkers(f.server, workers) - workersBefore, 2 - byReader) << c.path;
    EXPECT_EQ(inline_.status, c.status) << c.path << " " << c.extra;
    EXPECT_EQ(inline_.body.size(), c.bodySize) << c.path;
    EXPECT_TRUE(inline_.has("date")) << c.path;
    EXPECT_EQ(withoutDate(inline_.raw), withoutDate(byWorker.raw)) << c.path << " " << c.extra;
  }
  EXPECT_EQ(f.exchange(f.get("/bound.js")).body, patterned(HTTP_INLINE_ANSWER_MAX));
  // A body small enough to be read first and sent with its header block,
  // and one just past that, which goes by sendfile: the file's bytes.
  EXPECT_TRUE(f.exchange(f.get("/joined.js")).body == patterned(HTTP_JOINED_FILE_MAX));
  EXPECT_TRUE(f.exchange(f.get("/unjoined.js")).body == patterned(HTTP_JOINED_FILE_MAX + 1));
  EXPECT_TRUE(f.exchange(f.get("/joined.js", "Range: bytes=5000-9999\r\n")).body ==
              patterned(HTTP_JOINED_FILE_MAX).substr(5000, 5000));
  EXPECT_EQ(f.exchange(f.get("/sub/link.css")).body, patterned(4096));
}

// The reader thread answers only what passed the guards a worker applies:
// a file asked for with another host, without a browser or by a method no
// file is sent for gets the worker's refusal.
TEST_F(HttpInlineTest, TheGuardsHoldForTheReadersAnswers) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  httptest::writeFile(f.root + "/a.css", "body{}");
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"another host", "GET /a.css HTTP/1.1\r\nHost: evil.example:" + std::to_string(f.port) +
                           "\r\nUser-Agent: Mozilla/5.0\r\n\r\n", 403},
      {"no host", "GET /a.css HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n", 403},
      {"no browser", "GET /a.css HTTP/1.1\r\nHost: " + f.host() + "\r\nUser-Agent: curl/8\r\n\r\n", 403},
      {"unknown method", f.get("/a.css", "", "BREW"), 405},
      {"a body", f.get("/a.css", "Content-Length: 3\r\n") + "a=1", 400},
  };
  for (const Case& c : cases) {
    long before = f.server.readerAnsweredCount();
    Answer a = f.exchange(c.request);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body.find("body{}"), std::string::npos) << c.name;
    EXPECT_EQ(f.server.readerAnsweredCount(), before) << c.name;
  }
  EXPECT_EQ(f.exchange(f.get("/a.css")).body, "body{}");
}

// With the only worker held by a request whose large body never comes, a
// half-sent request waits in the reader; a small file is answered
// meanwhile, and so is the half-sent one once its last bytes come.
TEST_F(HttpInlineTest, SlowClientsHoldNoWorkerAndStallNoReadersAnswer) {
  ServerFixture f(1);
  ASSERT_TRUE(f.ok) << f.error;
  httptest::writeFile(f.root + "/a.css", patterned(4096));
  int held = httptest::connectTo(f.port);
  ASSERT_GE(held, 0);
  httptest::sendText(held, f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Type: multipart/form-data; "
                                              "boundary=x\r\nContent-Length: " +
                                                  std::to_string(HTTP_READER_BODY_MAX * 4) + "\r\n",
                                  "POST"));
  const std::string request = f.get("/a.css");
  int half = httptest::connectTo(f.port);
  ASSERT_GE(half, 0);
  httptest::sendText(half, request.substr(0, request.size() / 2));
  for (int i = 0; i < 200 && f.server.readingCount() < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.server.readingCount(), 1);
  for (int round = 0; round < 3; round++) {
    Answer a = f.exchange(request, 2000);
    EXPECT_EQ(a.status, 200) << "a small file waited behind the held worker";
    EXPECT_EQ(a.body, patterned(4096));
  }
  httptest::sendText(half, request.substr(request.size() / 2));
  Answer a = httptest::parseAnswer(httptest::readAll(half, 2000));
  close(half);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, patterned(4096));
  EXPECT_EQ(f.server.servedCount(0), 0) << "the worker answered while it was held";
  close(held);
}

// A client that reads nothing while its window is full leaves the reader a
// partial answer: a worker sends the rest, every byte once and in order,
// and the reader goes on answering others meanwhile.
void finishedByAWorker(size_t size) {
  ServerFixture f(1);
  ASSERT_TRUE(f.ok) << f.error;
  const std::string file = patterned(size);
  httptest::writeFile(f.root + "/page.js", file);
  httptest::writeFile(f.root + "/tiny.css", "p{}");
  // A small send buffer on the listening socket, which each accepted
  // socket inherits, keeps the kernel from taking the whole file at once.
  int listening = listeningSocketOf(f.port);
  ASSERT_GE(listening, 0);
  int small = 4096;
  ASSERT_EQ(setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  int s = httptest::connectSmallWindow(f.port);
  ASSERT_GE(s, 0);
  httptest::sendText(s, f.get("/page.js"));
  pollfd p = {s, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1) << "the answer never started";
  int roomy = 1 << 20;
  ASSERT_EQ(setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &roomy, sizeof roomy), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long readerBefore = f.server.readerAnsweredCount();
  Answer other = f.exchange(f.get("/tiny.css"), 2000);
  EXPECT_EQ(other.body, "p{}") << "the reader stalled behind a client that does not read";
  EXPECT_EQ(f.server.readerAnsweredCount(), readerBefore + 1);
  bool closed = false;
  Answer a = httptest::parseAnswer(httptest::readAll(s, 5000, &closed));
  close(s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-length"), std::to_string(file.size()));
  EXPECT_EQ(a.body.size(), file.size()) << "bytes lost or repeated";
  EXPECT_TRUE(a.body == file) << "bytes lost, repeated or out of order";
  for (int i = 0; i < 200 && f.server.servedCount(0) < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.server.servedCount(0), 1) << "no worker finished the answer";
  EXPECT_EQ(f.server.readerAnsweredCount(), readerBefore + 1);
}

TEST_F(HttpInlineTest, AnAnswerTheSocketCannotTakeWholeIsFinishedByAWorker) {
  // A body read first and sent with its header block, and one sent after
  // it by sendfile.
  for (int64_t size : {HTTP_JOINED_FILE_MAX, HTTP_INLINE_ANSWER_MAX}) {
    SCOPED_TRACE(size);
    finishedByAWorker(static_cast<size_t>(size));
  }
}

}  // namespace
