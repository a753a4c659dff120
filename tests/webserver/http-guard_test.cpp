// The Host and cross-site rules and the byte ranges, as tables.
#include <gtest/gtest.h>

#include "webserver/http-guard.h"
#include "webserver/http-request.h"
#include "webserver/http-static.h"
#include "websupport/ws-md5.h"

namespace {

TEST(HttpGuard, OwnHostOnly) {
  struct {
    const char* host;
    bool own;
  } cases[] = {
      {"127.0.0.1:8123", true},       {"localhost:8123", true},       {"LocalHost:8123", true},
      {"127.0.0.1:81234", false},     {"127.0.0.1:812", false},       {"127.0.0.1", false},
      {"evil.example:8123", false},   {"localhost.evil:8123", false}, {"127.0.0.2:8123", false},
      {"", false},                    {" 127.0.0.1:8123", false},     {"127.0.0.1:8123.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnHost(c.host, 8123), c.own) << c.host;
}

// What acts or reveals a file needs Sec-Fetch-Site same-origin or none; the
// routes of other programs judge a browser's request by Sec-Fetch-Site,
// else Origin, else Referer, and let a plain GET pass.
TEST(HttpGuard, CrossSiteFailsClosedButTheRoutesOfProgramsAcceptPlainRequests) {
  struct {
    const char* headers;
    int method;
    bool cross;
    bool crossForPrograms;
  } cases[] = {
      {"Sec-Fetch-Site: cross-site", qws::METHOD_GET, true, true},
      {"Sec-Fetch-Site: same-site", qws::METHOD_GET, true, true},
      {"Sec-Fetch-Site: something-new", qws::METHOD_GET, true, true},
      {"Sec-Fetch-Site: same-origin", qws::METHOD_POST, false, false},
      {"Sec-Fetch-Site: SAME-ORIGIN", qws::METHOD_GET, false, false},
      {"Sec-Fetch-Site: none", qws::METHOD_GET, false, false},
      // Sec-Fetch-Site decides over Origin.
      {"Sec-Fetch-Site: cross-site\r\nOrigin: http://127.0.0.1:8123", qws::METHOD_POST, true, true},
      // Without it: never enough where it matters.
      {"Origin: http://127.0.0.1:8123", qws::METHOD_POST, true, false},
      {"Origin: http://localhost:8123", qws::METHOD_GET, true, false},
      {"Origin: https://127.0.0.1:8123", qws::METHOD_POST, true, true},
      {"Origin: http://127.0.0.1:8124", qws::METHOD_POST, true, true},
      {"Origin: null", qws::METHOD_GET, true, true},
      {"Referer: http://127.0.0.1:8123/run.run*?cgi_mode=1", qws::METHOD_POST, true, false},
      {"Referer: http://127.0.0.1:8123", qws::METHOD_GET, true, false},
      {"Referer: http://127.0.0.1:8123@evil.example/", qws::METHOD_GET, true, true},
      {"Referer: http://127.0.0.1:81234/", qws::METHOD_GET, true, true},
      {"Referer: http://evil.example/?http://127.0.0.1:8123/", qws::METHOD_GET, true, true},
      {"", qws::METHOD_GET, true, false},
      {"", qws::METHOD_POST, true, true},
  };
  for (const auto& c : cases) {
    qws::HttpRequest r;
    std::string head = std::string(c.method == qws::METHOD_POST ? "POST" : "GET") + " / HTTP/1.1\r\n" + c.headers + "\r\n\r\n";
    ASSERT_EQ(qws::parseRequestHead(r, head), 0);
    EXPECT_EQ(isCrossSite(r, 8123), c.cross) << c.headers << " " << c.method;
    EXPECT_EQ(isCrossSiteForPrograms(r, 8123), c.crossForPrograms) << c.headers << " " << c.method;
  }
}

TEST(HttpRanges, OneRangeOfRfcForm) {
  struct {
    const char* header;
    int64_t size;
    int result;
    int64_t first;
    int64_t last;
  } cases[] = {
      {"bytes=0-99", 1000, 0, 0, 99},
      {"bytes=500-", 1000, 0, 500, 999},
      {"bytes=-200", 1000, 0, 800, 999},
      {"bytes=-2000", 1000, 0, 0, 999},
      {"bytes=0-5000", 1000, 0, 0, 999},
      {"bytes=999-999", 1000, 0, 999, 999},
      {"bytes=3221225472-", 5368709120LL, 0, 3221225472LL, 5368709119LL},
      {"bytes=-0", 1000, 416, 0, 0},
      {"bytes=1000-", 1000, 416, 0, 0},
      {"bytes=0-", 0, 416, 0, 0},
      {"bytes=5-4", 1000, 400, 0, 0},
      {"bytes=0-1,5-6", 1000, 400, 0, 0},
      {"bytes=", 1000, 400, 0, 0},
      {"bytes=-", 1000, 400, 0, 0},
      {"bytes=a-b", 1000, 400, 0, 0},
      {"bytes=99999999999999999999-", 1000, 400, 0, 0},
      {"0-99", 1000, 400, 0, 0},
  };
  for (const auto& c : cases) {
    int64_t first = -1, last = -1;
    EXPECT_EQ(parseByteRange(c.header, c.size, &first, &last), c.result) << c.header;
    if (c.result == 0) {
      EXPECT_EQ(first, c.first) << c.header;
      EXPECT_EQ(last, c.last) << c.header;
    }
  }
}

TEST(HttpRanges, RevalidationComparesTimeAndSize) {
  StaticFile f;
  f.path = "/r/a.gif";
  f.size = 1234;
  f.mtime = 1231164189;
  f.mtimeNs = 1231164189000000007;
  std::string etag = makeETag(f);
  EXPECT_EQ(etag.substr(32), "-1234-1231164189000000007");
  EXPECT_TRUE(isFileUnchanged(f, 1231164189, etag));
  EXPECT_TRUE(isFileUnchanged(f, 1231164189, ""));
  EXPECT_FALSE(isFileUnchanged(f, 1231164190, etag));
  f.size = 1235;
  EXPECT_FALSE(isFileUnchanged(f, 1231164189, etag));
  EXPECT_FALSE(isFileUnchanged(f, 1231164189, "x-"));
  f.size = 1234;

  // The tag changes with the time (a nanosecond is enough), the size and
  // the path.
  StaticFile g;
  g.path = f.path;
  g.size = f.size;
  g.mtimeNs = f.mtimeNs + 1;
  EXPECT_NE(makeETag(g), etag);
  g.mtimeNs = f.mtimeNs;
  g.path = "/r/b.gif";
  EXPECT_NE(makeETag(g), etag);

  // The digest part is the path's MD5, whichever paths came before: a
  // path again, after more paths than the server keeps digests of, and
  // paths that differ in their last byte only.
  auto digestOf = [](const std::string& path) {
    char d[MD5_TEXT_SIZE];
    MD5String(path.c_str(), d);
    return std::string(d);
  };
  EXPECT_EQ(etag.substr(0, 32), digestOf(f.path));
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 1500; i++) {
      g.path = "/r/many/" + std::to_string(i) + ".gif";
      ASSERT_EQ(makeETag(g).substr(0, 32), digestOf(g.path)) << g.path;
    }
    EXPECT_EQ(makeETag(f), etag) << "round " << round;
  }

  const struct {
    std::string list;
    bool match;
  } lists[] = {
      {etag, true},
      {"\"" + etag + "\"", true},
      {"W/\"" + etag + "\"", true},
      {"\"other\", " + etag + " , x", true},
      {"*", true},
      {etag.substr(0, etag.size() - 1), false},
      {etag + "1", false},
      {"\"\"", false},
      {",,", false},
      {"W/", false},
  };
  for (const auto& c : lists) EXPECT_EQ(etagListMatches(c.list, etag), c.match) << c.list;
}

}  // namespace
