#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-http.h"
#include "websupport/ws-sock.h"
#include "websupport/ws-url.h"
#include "tests/websupport/ws-test-server.h"

namespace {

std::atomic<int> sleeps_seen{0};

std::string ok(const std::string& type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class Http : public testing::Test {
 protected:
  void SetUp() override {
    WsSetResolver(test_resolver);
    HttpSetFollowedAddressCheck(test_address_check);
  }
  void TearDown() override {
    WsSetResolver(nullptr);
    HttpSetFollowedAddressCheck(nullptr);
    HttpSetFetchDeadline(60);
  }

  // Fetches with FetchWithRedirects; the info is kept in info_.
  int fetch(const std::string& url, int flags = 1, int maximum = 0, int body_wait = 30) {
    FreeHTMLInfo(info_);
    info_ = MakeHTMLInfo(url.c_str());
    return FetchWithRedirects(info_, body_wait, maximum, flags);
  }
  ~Http() override { FreeHTMLInfo(info_); }

  TestServer server_{"127.0.0.2"};
  HTMLInfo* info_ = nullptr;
};

}  // namespace

TEST_F(Http, SizedChunkedAndUntilCloseBodies) {
  server_.on("/sized", {ok("text/html; charset=\"euc-kr\"", "<p>sized</p>")});
  server_.on("/chunked", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n"});
  server_.on("/Chunked", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: Chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n"});
  server_.on("/close", {"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>until close</a>"});
  server_.on("/lf", {"HTTP/1.0 200 OK\nContent-Type: text/plain\n\nbare line feeds"});
  struct Case {
    const char* path;
    const char* body;
    int kind;
    int charset;
  } cases[] = {
      {"/sized", "<p>sized</p>", CONTENT_HTML, 2},
      {"/chunked", "hello, world", CONTENT_PLAIN, 0},
      {"/Chunked", "5\r\nhello\r\n0\r\n\r\n", CONTENT_PLAIN, 0},  // not recognised: read until close
      {"/close", "<a>until close</a>", CONTENT_XML, 0},
      {"/lf", "bare line feeds", CONTENT_PLAIN, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(fetch(server_.base() + c.path), 0) << c.path << " status " << info_->status;
    EXPECT_EQ(info_->status, 200);
    EXPECT_STREQ(info_->body, c.body) << c.path;
    EXPECT_EQ(info_->body_length, static_cast<int>(strlen(c.body)));
    EXPECT_EQ(info_->content_kind, c.kind) << c.path;
    EXPECT_EQ(info_->charset, c.charset) << c.path;
    EXPECT_STREQ(info_->server_address, "127.0.0.2");
  }
  std::string first = server_.requests().at(0);
  EXPECT_EQ(first, "GET /sized HTTP/1.1\r\nHost: 127.0.0.2:" + std::to_string(server_.port()) +
                       "\r\nAccept: text/*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                       "Connection: Close\r\n\r\n");
}

TEST_F(Http, StatusesAndContentThatAreRefused) {
  server_.on("/created", {"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"});
  server_.on("/partial", {"HTTP/1.1 206 Partial\r\nContent-Length: 1\r\n\r\nx"});
  server_.on("/png", {ok("image/png", std::string("\x89PNG\0\0", 6))});
  server_.on("/gzip", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                       "Content-Length: 4\r\n\r\nabcd"});
  server_.on("/mime", {ok("text/plain", "MIME-Version: 1.0\r\n")});
  server_.on("/nul", {ok("text/plain", std::string("a\0b", 3))});
  server_.on("/html", {"<html><body>no header</body></html>"});
  server_.on("/blank", {"  \r\n\r\n"});
  server_.on("/nostatus", {"HTTP/1.1\r\nContent-Length: 0\r\n\r\n"});
  server_.on("/empty", {ok("text/html", "")});
  struct Case {
    const char* path;
    int flags;
    int status;
  } cases[] = {
      {"/created", 1, 201}, {"/partial", 1, 206}, {"/missing", 1, 404}, {"/png", 1, 701},
      {"/mime", 1, 701},    {"/nul", 1, 701},     {"/html", 1, 620},    {"/blank", 1, 620},
      {"/nostatus", 1, 621},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(server_.base() + c.path, c.flags), -1) << c.path;
    EXPECT_EQ(info_->status, c.status) << c.path;
  }
  EXPECT_EQ(fetch(server_.base() + "/gzip"), HTTP_NO_BODY);
  EXPECT_EQ(fetch(server_.base() + "/empty"), HTTP_NO_BODY);
  ASSERT_EQ(fetch(server_.base() + "/png", 3), 0);
  EXPECT_EQ(info_->body_length, 6);
  EXPECT_EQ(memcmp(info_->body, "\x89PNG\0\0", 6), 0) << "binary bodies keep their NUL bytes";
  EXPECT_EQ(fetch("https://srv.lan/x"), -1);
  EXPECT_EQ(info_->status, HTTP_NOT_HTTP);
  EXPECT_EQ(fetch("http://nowhere.lan/x"), -1);
  EXPECT_EQ(info_->status, HTTP_NO_HOST);
  EXPECT_EQ(FetchWithRedirects(nullptr, 30, 0, 1), HTTP_NO_INFO);
}

TEST_F(Http, Redirects) {
  std::string base = "http://srv.lan:" + std::to_string(server_.port());
  for (int k = 0; k < 12; k++) {
    server_.on("/r" + std::to_string(k),
               {"HTTP/1.1 302 Found\r\nLocation: " + base + "/r" + std::to_string(k + 1) + "\r\n\r\n"});
  }
  server_.on("/r9", {ok("text/html", "after nine")});
  ASSERT_EQ(fetch(base + "/r0"), 0) << info_->status;
  EXPECT_STREQ(info_->body, "after nine");
  EXPECT_EQ(info_->flags & 1, 1);
  EXPECT_EQ(std::string(info_->redirect), base + "/r9");
  server_.on("/r9", {"HTTP/1.1 302 Found\r\nLocation: " + base + "/r10\r\n\r\n"});
  EXPECT_EQ(fetch(base + "/r0"), -1);
  EXPECT_EQ(info_->status, HTTP_TOO_MANY_REDIRECTS) << "the tenth request was redirected again";

  server_.on("/noloc", {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n"});
  EXPECT_EQ(fetch(base + "/noloc"), -1);
  EXPECT_EQ(info_->status, HTTP_NO_LOCATION);
  struct Case {
    const char* location;
    int status;
  } refused[] = {
      {"http://127.0.0.3/x", HTTP_BAD_REDIRECT},  // a private address
      {"http://localhost/x", HTTP_BAD_REDIRECT},  // one label
      {"https://srv.lan/x", HTTP_BAD_REDIRECT},
      {"javascript:alert(1)", HTTP_BAD_REDIRECT},
  };
  for (const Case& c : refused) {
    server_.on("/bad", {std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.location + "\r\n\r\n"});
    EXPECT_EQ(fetch(base + "/bad"), -1) << c.location;
    EXPECT_EQ(info_->status, c.status) << c.location;
  }
  std::string long_target = base + "/" + std::string(1100, 'z');
  server_.on("/long", {"HTTP/1.1 302 Found\r\nLocation: " + long_target + "\r\n\r\n"});
  EXPECT_EQ(fetch(base + "/long"), -1);
  EXPECT_EQ(info_->status, HTTP_BAD_REDIRECT);
  EXPECT_EQ(std::string(info_->redirect), long_target) << "the target made is kept";
  // A relative Location is resolved without the port: port 80 of the
  // server's address, where nothing listens.
  server_.on("/rel", {"HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"});
  EXPECT_EQ(fetch(base + "/rel"), -1);
  EXPECT_STREQ(info_->redirect, "http://srv.lan/next");
  EXPECT_EQ(info_->status, 10061) << "a failed exchange reports the system's number when there is one";
}

// Servers that stall, flood or lie: each fails with its number within its
// wait, which the compressed clock makes short.
TEST_F(Http, ServersThatStallOrFloodCannotHangTheCaller) {
  // Fast enough that the stalls end soon, slow enough that the header wait
  // (60 ms real at a thousand times) does not run out before a busy
  // machine lets the honest servers of this test send their first line.
  SyClockSpeedScope fast(100);
  // Each wait's own bound is under test: the fetch's total deadline (60 ms
  // real at this speed) would end a flood read first on a loaded machine.
  HttpSetFetchDeadline(3600);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  server_.on("/silent", {"", true});
  server_.on("/slowbody", {head + "Content-Length: 100\r\n\r\nonly part", true});
  server_.on("/slowchunk", {head + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", true});
  server_.on("/flood", {"HTTP/1.1 200 OK\r\nX-Filler: " + std::string(1000, 'h') + "\r\n", false, 1000 + 2});
  server_.on("/hexflood", {head + "Transfer-Encoding: chunked\r\n\r\n" + std::string(4096, '0'), false, 4096});
  server_.on("/huge", {head + "Content-Length: 99999999999\r\n\r\nx"});
  struct Case {
    const char* path;
    int status;
  } cases[] = {
      {"/silent", HTTP_NO_HEADER}, {"/slowbody", HTTP_BODY_WAIT}, {"/slowchunk", HTTP_BODY_WAIT},
      {"/flood", HTTP_TOO_LONG},   {"/hexflood", HTTP_TOO_LONG},  {"/huge", HTTP_BODY_TOO_LARGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(server_.base() + c.path), -1) << c.path;
    EXPECT_EQ(info_->status, c.status) << c.path;
  }
  // A port with no listener is refused at once.
  int free_port = server_.port() == 1 ? 2 : 1;
  EXPECT_EQ(fetch("http://127.0.0.2:" + std::to_string(free_port) + "/"), -1);
  EXPECT_EQ(info_->status, 10061);
}

// A header block of 10 MB that does end, with a body behind it: refused
// once the block passes its cap, long before the server has sent it all.
// On the real clock, so that the test server's time to set up so large a
// reply never counts against the header's wait.
TEST_F(Http, TenMegabytesOfHeadersAreRefused) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  while (reply.size() < 10 * 1024 * 1024) reply += "X-Filler: " + std::string(1000, 'h') + "\r\n";
  server_.on("/tenmb", {reply + "Content-Length: 1\r\n\r\nx"});
  EXPECT_EQ(fetch(server_.base() + "/tenmb"), -1);
  EXPECT_EQ(info_->status, HTTP_TOO_LONG);
}

// Bodies cut short by a server that closes: a sized body gives the bytes
// that came, a chunk cut short fails as a reset; both at once, with no
// pause and neither taken for an operation in progress.
TEST_F(Http, BodiesCutShortEndAtOnce) {
  // Waits of 3 s real, ample for a loaded machine; the fault would cost
  // 3 s a case, not 30 s.
  SyClockSpeedScope fast(10);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  server_.on("/short", {head + "Content-Length: 100\r\n\r\nonly part"});
  server_.on("/shortchunk", {head + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc"});
  struct Case {
    const char* path;
    int result;
    int status;
    const char* body;
  } cases[] = {
      {"/short", 0, 200, "only part"},
      {"/shortchunk", -1, 10054, nullptr},
  };
  for (const Case& c : cases) {
    sleeps_seen = 0;
    sy_clock_set_sleep_observer([](int64_t) { sleeps_seen++; });
    errno = EINPROGRESS;  // what a non-blocking connect leaves behind
    EXPECT_EQ(fetch(server_.base() + c.path), c.result) << c.path;
    sy_clock_set_sleep_observer(nullptr);
    EXPECT_EQ(info_->status, c.status) << c.path;
    EXPECT_EQ(sleeps_seen.load(), 0) << c.path << ": the reading paused after the close";
    if (c.body != nullptr) {
      EXPECT_STREQ(info_->body, c.body) << c.path;
    }
  }
}

// A redirect or a META refresh is checked on the address its host resolved
// to: none of these forms of this host reaches the server on 127.0.0.1 (the
// local web server's address), by either way of following.
TEST_F(Http, FollowedLinksCannotReachThisHost) {
  TestServer local("127.0.0.1");
  local.on("/", {ok("text/html", "the local server")});
  std::string port = std::to_string(local.port());
  const char* hosts[] = {"0177.0.0.1", "0x7f.0.0.1", "0.0.0.0", "home.lan"};
  for (const char* host : hosts) {
    std::string target = std::string("http://") + host + ":" + port + "/";
    server_.on("/redirect", {"HTTP/1.1 302 Found\r\nLocation: " + target + "\r\n\r\n"});
    EXPECT_EQ(fetch(server_.base() + "/redirect"), -1) << host;
    EXPECT_EQ(info_->status, HTTP_BAD_REDIRECT) << host;
    server_.on("/refresh", {ok("text/html", "<head><meta http-equiv=refresh content=\"0;url=" + target + "\"></head>")});
    char errbuf[WS_ERRBUF_SIZE] = "";
    HTMLResult* r = nullptr;
    EXPECT_EQ(HTMLGET(errbuf, (server_.base() + "/refresh").c_str(), &r, 0, 1), -1) << host;
    EXPECT_EQ(r, nullptr);
    FreeHTMLResult(r);
  }
  EXPECT_TRUE(local.requests().empty()) << local.requests().size() << " requests reached this host";
  // At the default every loopback address is refused to a followed link,
  // though the caller's own first URL may name one.
  HttpSetFollowedAddressCheck(nullptr);
  std::string base = "http://srv.lan:" + std::to_string(server_.port());
  server_.on("/redirect", {"HTTP/1.1 302 Found\r\nLocation: " + base + "/\r\n\r\n"});
  EXPECT_EQ(fetch(base + "/redirect"), -1);
  EXPECT_EQ(info_->status, HTTP_BAD_REDIRECT);
  EXPECT_EQ(server_.requests().back().rfind("GET /redirect ", 0), 0u) << "the target was asked for";
}

// A server that sends a byte every 5 s, well inside the 30 s body wait,
// holds a fetch no longer than its total deadline, and each of HTMLGET's
// three asks; with no deadline set the same body arrives whole. At 200
// times real speed: a byte every 25 ms against a wait of 150 ms.
TEST_F(Http, EachFetchHasATotalDeadline) {
  SyClockSpeedScope fast(200);
  Reply drip{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\n"};
  drip.drip = 20;
  drip.drip_ms = 5000;
  server_.on("/drip", drip);
  int64_t start = sy_clock_ms();
  EXPECT_EQ(fetch(server_.base() + "/drip"), -1);
  EXPECT_EQ(info_->status, HTTP_BODY_WAIT);
  char errbuf[WS_ERRBUF_SIZE] = "";
  HTMLResult* r = nullptr;
  size_t before = server_.requests().size();
  EXPECT_EQ(HTMLGET(errbuf, (server_.base() + "/drip").c_str(), &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "Unknown error : errno = 615 (127.0.0.2)");
  EXPECT_EQ(server_.requests().size(), before + 3);
  EXPECT_LT(sy_clock_ms() - start, 4 * 60000 + 30000) << "four fetches of at most 60 s each, on the project clock";
  HttpSetFetchDeadline(0);
  ASSERT_EQ(fetch(server_.base() + "/drip"), 0) << info_->status;
  EXPECT_STREQ(info_->body, "dddddddddddddddddddd");
}

TEST_F(Http, MaximumStopsTheReading) {
  std::string big(100000, 'b');
  server_.on("/big", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + big});
  server_.on("/bigsized", {ok("text/plain", big)});
  ASSERT_EQ(fetch(server_.base() + "/big", 1, 1000), 0);
  EXPECT_GT(info_->body_length, 1000);
  EXPECT_LT(info_->body_length, 100000);
  ASSERT_EQ(fetch(server_.base() + "/bigsized", 1, 1000), 0);
  EXPECT_EQ(info_->body_length, 1001) << "only what can be kept is taken";
  ASSERT_EQ(fetch(server_.base() + "/bigsized"), 0);
  EXPECT_EQ(info_->body_length, 100000);

  // HTMLGET says when the answer was cut, at the maximum and one past it,
  // sized or until the close.
  server_.on("/exact", {ok("text/xml", std::string(1000, 'x'))});
  server_.on("/over", {ok("text/xml", std::string(1001, 'x'))});
  struct Case { const char* path; int cut; } cases[] = {{"/exact", 0}, {"/over", 1}, {"/big", 1}, {"/bigsized", 1}};
  for (const Case& c : cases) {
    char errbuf[WS_ERRBUF_SIZE] = "";
    HTMLResult* r = nullptr;
    ASSERT_EQ(HTMLGET(errbuf, (server_.base() + c.path).c_str(), &r, 1000, 1), 0) << c.path << ": " << errbuf;
    EXPECT_EQ(r->cut, c.cut) << c.path;
    FreeHTMLResult(r);
  }
}

TEST_F(Http, HtmlGetFollowsRefreshesAndReportsFailures) {
  std::string base = "http://srv.lan:" + std::to_string(server_.port());
  auto page = [](const std::string& head, const std::string& body = "text") {
    return ok("text/html", "<html><head>" + head + "</head><body>" + body + "</body></html>");
  };
  server_.on("/start", {page("<title>t</title><meta http-equiv=\"refresh\" content=\"5; url=" + base + "/target\">")});
  server_.on("/target", {page("<button>b</button>", "arrived")});
  server_.on("/slow", {page("<meta http-equiv=refresh content=\"61;url=" + base + "/target\">", "stayed")});
  server_.on("/self", {page("<meta http-equiv=refresh content=\"0;url=" + base + "/self\">", "self")});
  server_.on("/late", {ok("text/html", "<body><meta http-equiv=refresh content=\"0;url=" + base + "/target\">late")});
  server_.on("/button", {page("<button>x</button><meta http-equiv=refresh content=\"0;url=" + base + "/target\">")});
  server_.on("/loop1", {page("<meta http-equiv=refresh content=\"0;url=" + base + "/loop2\">")});
  server_.on("/loop2", {page("<meta http-equiv=refresh content=\"0;url=" + base + "/loop3\">")});
  server_.on("/loop3", {page("<meta http-equiv=refresh content=\"0;url=" + base + "/loop4\">")});
  server_.on("/xml", {"HTTP/1.1 302 Found\r\nLocation: " + base + "/xmlbody\r\n\r\n"});
  server_.on("/xmlbody", {ok("text/xml", "<meta http-equiv=refresh content=\"0;url=/target\">")});
  server_.on("/moved", {"HTTP/1.1 302 Found\r\nLocation: " + base + "/target\r\n\r\n"});

  struct Case {
    const char* path;
    const char* body_part;
    const char* final_path;  // null: not moved
  } cases[] = {
      {"/start", "arrived", "/target"}, {"/slow", "stayed", nullptr},  {"/self", "self", nullptr},
      {"/late", "late", nullptr},       {"/button", "arrived", "/target"}, {"/xml", "refresh", nullptr},
      {"/moved", "arrived", "/target"},
  };
  for (const Case& c : cases) {
    char errbuf[WS_ERRBUF_SIZE] = "";
    HTMLResult* r = nullptr;
    std::string url = base + c.path;
    ASSERT_EQ(HTMLGET(errbuf, url.c_str(), &r, 0, 1), 0) << c.path << ": " << errbuf;
    EXPECT_EQ(std::string(r->url), url);
    EXPECT_NE(strstr(r->body, c.body_part), nullptr) << c.path << ": " << r->body;
    EXPECT_EQ(r->moved, c.final_path != nullptr ? 1 : 0) << c.path;
    if (c.final_path != nullptr) {
      EXPECT_EQ(std::string(r->final_url), base + c.final_path) << c.path;
    }
    FreeHTMLResult(r);
  }
  char errbuf[WS_ERRBUF_SIZE] = "untouched";
  HTMLResult* r = nullptr;
  EXPECT_EQ(HTMLGET(errbuf, (base + "/loop1").c_str(), &r, 0, 1), 1);
  EXPECT_EQ(r, nullptr);
  EXPECT_STREQ(errbuf, "untouched");
  EXPECT_EQ(HTMLGET(errbuf, (base + "/missing").c_str(), &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "Unknown error : errno = 404 (127.0.0.2)");
  EXPECT_EQ(HTMLGET(errbuf, nullptr, &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "URL is NULL");
  // A final answer without a body is a failure told by its status, asked
  // for once: an empty page, and a gzip-encoded one whose body is dropped.
  server_.on("/empty", {ok("text/html", "")});
  server_.on("/gzip", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                       "Content-Length: 4\r\n\r\nabcd"});
  size_t asked = server_.requests().size();
  EXPECT_EQ(HTMLGET(errbuf, (base + "/empty").c_str(), &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "Unknown error : errno = 200 (127.0.0.2)");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(HTMLGET(errbuf, (base + "/gzip").c_str(), &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "Unknown error : errno = 200 (127.0.0.2)");
  EXPECT_EQ(server_.requests().size(), asked + 2);
}

TEST_F(Http, HtmlGetAsksAStalledBodyThreeTimes) {
  // Each ask waits out the body's 30 s, one real second at this speed; the
  // header wait (60 s, two real seconds) must not run out before a loaded
  // machine lets the test server answer: at a thousand times it lasted
  // 60 ms, and a busy run saw the header wait end the ask first (617) with
  // no request read at all.
  SyClockSpeedScope fast(30);
  server_.on("/stall", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 50\r\n\r\npart", true});
  char errbuf[WS_ERRBUF_SIZE] = "";
  HTMLResult* r = nullptr;
  EXPECT_EQ(HTMLGET(errbuf, (server_.base() + "/stall").c_str(), &r, 0, 1), -1);
  EXPECT_STREQ(errbuf, "Unknown error : errno = 615 (127.0.0.2)");
  EXPECT_EQ(server_.requests().size(), 3u);
}
