// The HTTP server end to end, through raw sockets on 127.0.0.1: the route
// table, the guards, static files, hostile clients and the lifecycle.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <linux/tcp.h>
#include <stddef.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "tests/webserver/http-fixture.h"
#include "webserver/http-limits.h"
#include "webserver/http-connection.h"
#include "webserver/http-send.h"
#include "websupport/ws-reg.h"
#include "websupport/ws-scramble.h"
#include "websupport/ws-volume.h"

namespace {

using httptest::Answer;
using httptest::ServerFixture;

using httptest::connectSmallWindow;

class HttpServerTest : public httptest::OwnRegistryTest {};

std::string g_mediaKey;  // the one path the fake media table holds

HttpEntries entriesWithMedia() {
  HttpEntries e = httptest::stubEntries();
  e.isMediaKey = [](const char* path) { return g_mediaKey == path ? 1 : 0; };
  return e;
}

struct RouteCase {
  const char* name;
  std::string request;  // after the fixture's host is known: built below
  int status;
  const char* entry;    // the stub entry that must have run, or ""
  const char* cgiMode;
};

TEST_F(HttpServerTest, RoutesAnswerAsTheTableSays) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  const std::string sameOrigin = "Sec-Fetch-Site: same-origin\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  auto post = [&](const std::string& target, const std::string& body, const std::string& extra) {
    return f.get(target, form + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n", "POST") + body;
  };
  const RouteCase cases[] = {
      {"root runs the start page", f.get("/"), 200, "run", "9"},
      {"option page", f.get("/option.html"), 200, "run", "7"},
      {"status page", f.get("/status.html"), 200, "run", "6"},
      {"run entry", f.get("/run.run*?cgi_mode=1&q=a+b%2Bc"), 200, "run", "1"},
      {"options like get", f.get("/run.run*?cgi_mode=4", "", "OPTIONS"), 200, "run", "4"},
      {"client view", f.get("/run.client*?cgi_mode=2"), 200, "client", "2"},
      {"server view", f.get("/run.server*?cgi_mode=3"), 200, "server", "3"},
      {"download", f.get("/run.download?x"), 500, "", ""},
      {"other", f.get("/run.other*?x"), 403, "", ""},
      {"xml entry not bound", f.get("/run.xrun*?q=x"), 404, "", ""},
      {"run without star is a file", f.get("/run.run?cgi_mode=1"), 404, "", ""},
      {"post runs the entry from its body", post("/run.run*?cgi_mode=8", "cgi_mode=5\r\nq=lost", sameOrigin), 200,
       "run", "5"},
      {"post without body", f.get("/x", sameOrigin + "Content-Length: 0\r\n", "POST"), 400, "", ""},
      {"post elsewhere starts nothing", post("/js/a.js", "a=1", sameOrigin), 404, "", ""},
      {"upload echo without the gate", post("/Upload.cgi", "a=1", sameOrigin), 403, "", ""},
      {"get with a body", f.get("/run.run*?cgi_mode=1", "Content-Length: 3\r\n") + "a=1", 400, "", ""},
      {"unknown method", f.get("/", "", "DELETE"), 405, "", ""},
      {"decoded zero byte", f.get("/a%00b.gif"), 400, "", ""},
      {"shared server without settings", f.get("/run.date*?q=x", sameOrigin), 404, "", ""},
      {"a stop message with a line end", "=4F3A2B\r\n\r\n", 400, "", ""},
  };
  for (const RouteCase& c : cases) {
    {
      std::lock_guard<std::mutex> lock(httptest::entryLog().mutex);
      httptest::entryLog().lastEntry.clear();
    }
    Answer a = f.exchange(c.request);
    EXPECT_EQ(a.status, c.status) << c.name << "\n" << a.raw;
    std::lock_guard<std::mutex> lock(httptest::entryLog().mutex);
    EXPECT_EQ(httptest::entryLog().lastEntry, c.entry) << c.name;
    if (*c.entry != '\0') {
      EXPECT_EQ(httptest::entryLog().cgiMode, c.cgiMode) << c.name;
    }
    if (c.status == 405) {
      EXPECT_EQ(a.header("allow"), "GET, OPTIONS, POST") << c.name;
    }
    if (c.status >= 400) {
      EXPECT_EQ(a.body, "") << c.name;
    }
    EXPECT_EQ(a.header("connection"), "close") << c.name;
    // Every answer, a refusal or a file as much as a page, runs no script
    // but the server's own files.
    EXPECT_EQ(a.header("content-security-policy"), PAGE_CONTENT_POLICY) << c.name;
  }
}

TEST_F(HttpServerTest, ParametersKeepPlusAndBodyFramingWaitsForContentLength) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  Answer a = f.exchange(f.get("/run.run*?cgi_mode=1&q=a+b%2Bc"));
  ASSERT_EQ(a.status, 200);
  {
    std::lock_guard<std::mutex> lock(httptest::entryLog().mutex);
    EXPECT_EQ(httptest::entryLog().q, "a b+c");
  }
  // A body that comes after a pause is still the request's body.
  int s = httptest::connectTo(f.port);
  httptest::sendText(s, f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Length: 18\r\n", "POST"));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  httptest::sendText(s, "cgi_mode=2&q=later");
  a = httptest::parseAnswer(httptest::readAll(s));
  close(s);
  EXPECT_EQ(a.status, 200) << a.raw;
  std::lock_guard<std::mutex> lock(httptest::entryLog().mutex);
  EXPECT_EQ(httptest::entryLog().q, "later");
  EXPECT_TRUE(httptest::entryLog().fromBody);
}

TEST_F(HttpServerTest, HostAndUserAgentChecks) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  std::string port = std::to_string(f.port);
  struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"LOCALHOST:" + port, 200},
      {"evil.example:" + port, 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:" + std::to_string(f.port + 1), 403},
      {"", 403},
  };
  for (const auto& c : cases) {
    std::string request = "GET / HTTP/1.1\r\n" + (c.host.empty() ? std::string() : "Host: " + c.host + "\r\n") +
                          "User-Agent: Mozilla/5.0\r\n\r\n";
    EXPECT_EQ(f.exchange(request).status, c.status) << c.host;
  }
  EXPECT_EQ(f.exchange("GET / HTTP/1.1\r\nHost: " + f.host() + "\r\nUser-Agent: curl/8\r\n\r\n").status, 403);
}

TEST_F(HttpServerTest, CrossSiteRequestsAreRefusedWhereTheyAct) {
  ServerFixture f(4, CHECK_ALL, entriesWithMedia());
  ASSERT_TRUE(f.ok) << f.error;
  std::string media = f.root + "/song.html";
  httptest::writeFile(media, "<script>alert(1)</script>");
  g_mediaKey = media;
  char* item = ObscureText(media.c_str());
  std::string mul = "/run.mul*?open_item=" + std::string(item);
  free(item);
  httptest::writeFile(f.root + "/page.txt", "text");
  const std::string own = "http://127.0.0.1:" + std::to_string(f.port);
  struct {
    std::string target;
    std::string headers;
    int status;
  } cases[] = {
      {mul, "Sec-Fetch-Site: cross-site\r\n", 403},
      {mul, "Sec-Fetch-Site: same-site\r\n", 403},
      {mul, "Sec-Fetch-Site: same-origin\r\n", 200},
      {mul, "Sec-Fetch-Site: none\r\n", 200},
      {mul, "Origin: http://evil.example\r\n", 403},
      // Without Sec-Fetch-Site a user's file is not revealed, whatever
      // else the request says of its origin: browsers always send it.
      {mul, "Origin: " + own + "\r\n", 403},
      {mul, "Referer: http://127.0.0.1:" + std::to_string(f.port) + ".evil.example/x\r\n", 403},
      {mul, "Referer: " + own + "/run.run*?cgi_mode=1\r\n", 403},
      {mul, "", 403},
      {"/run.date*?q=x", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"/run.date*?q=x", "", 403},
      {"/run.date*?q=x", "Origin: " + own + "\r\n", 403},
      // The XML interface is for other programs, which send none of these.
      {"/run.xslset*?xslurl=http://x/", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"/run.xslset*?xslurl=http://x/", "Origin: http://evil.example\r\n", 403},
      {"/run.xslset*?xslurl=http://x/", "Sec-Fetch-Site: same-origin\r\n", 200},
      {"/run.xslset*?xslurl=http://x/", "", 200},
      {"/run.xrun*?q=x", "", 404},
      // Static files and the start page need nothing.
      {"/page.txt", "", 200},
      {"/", "", 200},
      // Which page modes act is the pages' to judge.
      {"/run.run*?cgi_mode=9", "Sec-Fetch-Site: cross-site\r\n", 200},
  };
  for (const auto& c : cases) {
    Answer a = f.exchange(f.get(c.target, c.headers));
    EXPECT_EQ(a.status, c.status) << c.target << " " << c.headers;
  }
  // A user's file is never a page of this server.
  const std::string sameOrigin = "Sec-Fetch-Site: same-origin\r\n";
  Answer a = f.exchange(f.get(mul, sameOrigin));
  EXPECT_EQ(a.body, "<script>alert(1)</script>");
  EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(a.header("content-security-policy"), PAGE_CONTENT_POLICY "; sandbox");
  EXPECT_EQ(a.header("content-disposition"), "attachment");
  // A file the media table does not hold is not served at all.
  std::string other = f.root + "/other.mp3";
  httptest::writeFile(other, "ID3");
  item = ObscureText(other.c_str());
  EXPECT_EQ(f.exchange(f.get("/run.mul*?open_item=" + std::string(item), sameOrigin)).status, 404);
  free(item);
  // Cross-site POSTs, and POSTs that say nothing of their origin, or only
  // by Origin.
  for (const std::string& headers : {std::string("Sec-Fetch-Site: cross-site\r\n"), std::string("Origin: null\r\n"),
                                     std::string(), "Origin: " + own + "\r\n"}) {
    a = f.exchange(f.get("/run.run*", headers + "Content-Length: 10\r\n", "POST") + "cgi_mode=1");
    EXPECT_EQ(a.status, 403) << headers;
  }
}

// The static files of the root, with caching and revalidation.
TEST_F(HttpServerTest, StaticFilesRevalidateAndStayInsideTheRoot) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  TqvScratchDir outsideDir("http");
  const std::string& outside = outsideDir.path();
  httptest::writeFile(outside + "/x.txt", "secret");
  mkdir((f.root + "/js").c_str(), 0755);
  mkdir((f.root + "/img").c_str(), 0755);
  httptest::writeFile(f.root + "/js/a.js", "var a = 2;");
  httptest::writeFile(f.root + "/img/a.gif", "GIF89a....");
  httptest::writeFile(f.root + "/.hidden", "dot");
  ASSERT_EQ(symlink((outside + "/x.txt").c_str(), (f.root + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (f.root + "/out").c_str()), 0);
  ASSERT_EQ(mkfifo((f.root + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink((f.root + "/.hidden").c_str(), (f.root + "/alias.txt").c_str()), 0);
  ASSERT_EQ(symlink((f.root + "/img/a.gif").c_str(), (f.root + "/.dotlink.gif").c_str()), 0);

  struct {
    const char* target;
    int status;
  } refused[] = {
      {"/../x.txt", 404}, {"/img/../../x.txt", 404}, {"/link.txt", 404}, {"/out/x.txt", 404},
      {"/.hidden", 404},  {"/alias.txt", 404}, {"/.dotlink.gif", 404}, {"/img/%2e%2e/../x.txt", 404}, {"/pipe", 403}, {"/img", 403},
      {"/?x=1", 403},     {"/missing.gif", 404},
  };
  for (const auto& c : refused) {
    Answer a = f.exchange(f.get(c.target), 3000);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, "") << c.target;
  }

  Answer a = f.exchange(f.get("/js/a.js?v=2"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "var a = 2;");
  EXPECT_EQ(a.header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_FALSE(a.has("etag"));

  a = f.exchange(f.get("/img/a.gif"));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-type"), "image/gif");
  EXPECT_EQ(a.header("content-length"), "10");
  EXPECT_EQ(a.header("accept-ranges"), "bytes");
  EXPECT_EQ(a.header("content-security-policy"), PAGE_CONTENT_POLICY);
  ASSERT_TRUE(a.has("etag"));
  ASSERT_TRUE(a.has("last-modified"));
  std::string revalidate = "If-Modified-Since: " + a.header("last-modified") + "\r\nIf-None-Match: " + a.header("etag") + "\r\n";
  Answer again = f.exchange(f.get("/img/a.gif", revalidate));
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  // A script is never answered 304.
  EXPECT_EQ(f.exchange(f.get("/js/a.js", revalidate)).status, 200);
  // If-None-Match alone is enough, quoted or not; a date alone too.
  std::string etag = a.header("etag");
  for (const std::string& only : {"If-None-Match: " + etag + "\r\n", "If-None-Match: \"" + etag + "\"\r\n",
                                   "If-Modified-Since: " + a.header("last-modified") + "\r\n"}) {
    EXPECT_EQ(f.exchange(f.get("/img/a.gif", only)).status, 304) << only;
  }
  // A tag that is not the file's gets the file, whatever the date says.
  EXPECT_EQ(f.exchange(f.get("/img/a.gif", "If-Modified-Since: " + a.header("last-modified") +
                                               "\r\nIf-None-Match: \"other\"\r\n")).status,
            200);
  // An edit that keeps the size and the second (only the nanoseconds of
  // the time move) gets a new tag: the old one gets the new file.
  std::string gif = f.root + "/img/a.gif";
  struct stat st;
  ASSERT_EQ(stat(gif.c_str(), &st), 0);
  httptest::writeFile(gif, "GIF89a,,,,");
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, gif.c_str(), times, 0), 0);
  again = f.exchange(f.get("/img/a.gif", "If-None-Match: " + etag + "\r\n"));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "GIF89a,,,,");
  EXPECT_NE(again.header("etag"), etag);
  // After a change of the size the same revalidation gets the new file.
  httptest::writeFile(gif, "GIF89a......");
  again = f.exchange(f.get("/img/a.gif", revalidate));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "GIF89a......");
}

// The file icons lie in a folder beside the document root: "/icon/" is
// answered from it with the root's rules, and nothing else is.
TEST_F(HttpServerTest, IconsComeFromTheirFolderUnderTheDocumentRootsRules) {
  TqvScratchDir installDir("http");
  const std::string& install = installDir.path();
  std::string icons = install + "/icon";
  mkdir(icons.c_str(), 0755);
  mkdir((icons + "/sub").c_str(), 0755);
  httptest::writeFile(icons + "/ico.txt.ico", "ICON-TXT");
  httptest::writeFile(icons + "/.hidden.ico", "dot");
  httptest::writeFile(install + "/secret.rc", "secret");
  ASSERT_EQ(symlink((install + "/secret.rc").c_str(), (icons + "/ico.rc.ico").c_str()), 0);
  ASSERT_EQ(symlink(install.c_str(), (icons + "/up").c_str()), 0);
  ServerFixture f(4, CHECK_ALL, httptest::stubEntries(), icons);
  ASSERT_TRUE(f.ok) << f.error;
  httptest::writeFile(f.root + "/page.html", "page");
  mkdir((f.root + "/icon").c_str(), 0755);
  httptest::writeFile(f.root + "/icon/ico.doc.ico", "IN-THE-ROOT");

  Answer a = f.exchange(f.get("/icon/ico.txt.ico"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "ICON-TXT");
  EXPECT_EQ(a.header("content-type"), "image/vnd.microsoft.icon");
  EXPECT_EQ(f.exchange(f.get("/page.html")).body, "page");
  struct {
    const char* target;
    int status;
  } refused[] = {
      {"/icon/../secret.rc", 404}, {"/icon/%2e%2e/secret.rc", 404}, {"/icon/ico.rc.ico", 404},
      {"/icon/up/secret.rc", 404}, {"/icon/.hidden.ico", 404},      {"/icon/sub", 403},
      {"/icon/", 403},             {"/icon/ico.doc.ico", 404},      {"/icon/missing.ico", 404},
  };
  for (const auto& c : refused) {
    a = f.exchange(f.get(c.target), 3000);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, "") << c.target;
  }
  // Made after the start, as set-up may make it, the folder is served.
  TqvScratchDir laterDir("http");
  std::string later = laterDir / "icon";
  ServerFixture g(2, CHECK_ALL, httptest::stubEntries(), later);
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.exchange(g.get("/icon/ico.txt.ico")).status, 404);
  mkdir(later.c_str(), 0755);
  httptest::writeFile(later + "/ico.txt.ico", "LATER");
  EXPECT_EQ(g.exchange(g.get("/icon/ico.txt.ico")).body, "LATER");
}

TEST_F(HttpServerTest, RangesOfFilesLargerThanFourGigabytes) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  std::string thousand;
  for (int i = 0; i < 1000; i++) thousand += static_cast<char>('a' + i % 26);
  httptest::writeFile(f.root + "/t.bin", thousand);
  struct {
    const char* range;
    int status;
    const char* contentRange;
    int first;
    int count;
  } cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-200", 206, "bytes 800-999/1000", 800, 200},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=0-1,5-6", 400, "", 0, 0},
      {"items=0-1", 400, "", 0, 0},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    Answer a = f.exchange(f.get("/t.bin", "Range: " + std::string(c.range) + "\r\n"));
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(a.header("content-range"), c.contentRange) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(a.header("content-length"), std::to_string(c.count)) << c.range;
      EXPECT_EQ(a.body, thousand.substr(static_cast<size_t>(c.first), static_cast<size_t>(c.count))) << c.range;
    }
  }
  // A sparse video of 5 GiB: offsets past 32 bits.
  std::string big = f.root + "/big.mp4";
  int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const int64_t size = 5LL << 30, at = 3LL << 30;
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, "XYZ", 3, at), 3);
  close(fd);
  Answer a = f.exchange(f.get("/big.mp4", "Range: bytes=" + std::to_string(at) + "-" + std::to_string(at + 2) + "\r\n"));
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.header("content-range"), "bytes " + std::to_string(at) + "-" + std::to_string(at + 2) + "/" + std::to_string(size));
  EXPECT_EQ(a.body, "XYZ");
  a = f.exchange(f.get("/big.mp4", "Range: bytes=-3\r\n"));
  EXPECT_EQ(a.header("content-length"), "3");
  EXPECT_EQ(a.body, std::string(3, '\0'));
  unlink(big.c_str());
}

// A path is opened without a walk when no link lies on it and walked when
// one does: both ways answer the same file with the same tag, and a run of
// slashes names the file its single slash names.
TEST_F(HttpServerTest, LinksInsideTheRootAndDoubledSlashesServeTheSameFile) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  mkdir((f.root + "/css").c_str(), 0755);
  mkdir((f.root + "/skin").c_str(), 0755);
  httptest::writeFile(f.root + "/css/a.css", "body{}");
  ASSERT_EQ(symlink("a.css", (f.root + "/css/same.css").c_str()), 0);
  ASSERT_EQ(symlink((f.root + "/css").c_str(), (f.root + "/skin/css").c_str()), 0);
  Answer direct = f.exchange(f.get("/css/a.css"));
  ASSERT_EQ(direct.status, 200);
  ASSERT_TRUE(direct.has("etag"));
  for (const char* target : {"/css//a.css", "//css/a.css", "/skin/css/a.css", "/css/same.css"}) {
    Answer a = f.exchange(f.get(target));
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.body, "body{}") << target;
    EXPECT_EQ(a.header("etag"), direct.header("etag")) << target;
  }
  EXPECT_EQ(f.exchange(f.get("/css/a.css/")).status, 404);
  EXPECT_EQ(f.exchange(f.get("/skin/css")).status, 403);
}

// A file that shrinks while it goes out ends the answer short, closed
// rather than held open; one that grows goes out at its announced length.
TEST_F(HttpServerTest, AFileThatChangesSizeWhileSentEndsAtWhatWasAnnounced) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  const off_t size = 16 << 20, changed[] = {1 << 20, 32 << 20};
  for (off_t to : changed) {
    std::string path = f.root + "/v.bin";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // A reader with a small window keeps most of the file on the server's
    // side until the change is made.
    int s = connectSmallWindow(f.port);
    ASSERT_GE(s, 0);
    httptest::sendText(s, f.get("/v.bin"));
    pollfd p = {s, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1) << "the answer never started";
    ASSERT_EQ(ftruncate(fd, to), 0);
    close(fd);
    bool closed = false;
    std::string raw = httptest::readAll(s, 60000, &closed);
    close(s);
    Answer answer = httptest::parseAnswer(raw);
    EXPECT_TRUE(closed) << to;
    EXPECT_EQ(answer.status, 200) << to;
    EXPECT_EQ(answer.header("content-length"), std::to_string(size)) << to;
    if (to < size) {
      EXPECT_LT(answer.body.size(), static_cast<size_t>(size)) << "bytes past the file's new end";
    } else {
      EXPECT_EQ(answer.body.size(), static_cast<size_t>(size)) << "more or less than announced";
    }
    unlink(path.c_str());
  }
}

// Clients that send slowly or too much are ended at their limit, and do not
// keep a normal request from being answered meanwhile.
TEST_F(HttpServerTest, SlowAndOversizedClientsAreEndedAtTheirLimits) {
  SyClockSpeedScope speed(4);  // the 5 s header wait lasts 1.25 s
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  // Each sends its first byte at once: a silent connection is answered 405
  // at the header wait, and these must be slow, not silent.
  const std::string head = "GET /run.run*?cgi_mode=1 HTTP/1.1\r\nHost: " + f.host() + "\r\n";
  std::vector<int> slow;
  for (int i = 0; i < 300; i++) {
    int s = httptest::connectTo(f.port);
    ASSERT_GE(s, 0);
    httptest::sendText(s, head.substr(0, 1));
    fcntl(s, F_SETFL, O_NONBLOCK);
    slow.push_back(s);
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<bool> closed(slow.size(), false);
  bool answeredMeanwhile = false;
  double normalMs = -1;
  size_t at = 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    size_t open = 0;
    for (size_t i = 0; i < slow.size(); i++) {
      if (closed[i]) continue;
      char c = head[at % head.size()];
      char buffer[4096];
      ssize_t n = recv(slow[i], buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN) || send(slow[i], &c, 1, MSG_NOSIGNAL) < 0) {
        closed[i] = true;
        continue;
      }
      open++;
    }
    at++;
    if (!answeredMeanwhile && open == slow.size()) {
      auto t0 = std::chrono::steady_clock::now();
      Answer a = f.exchange(f.get("/run.run*?cgi_mode=1"));
      normalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      answeredMeanwhile = a.status == 200;
    }
    if (open == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  size_t ended = 0;
  for (size_t i = 0; i < slow.size(); i++) {
    ended += closed[i] ? 1 : 0;
    close(slow[i]);
  }
  EXPECT_TRUE(answeredMeanwhile) << "a normal GET waited behind the slow clients";
  printf("normal GET among 300 slow clients: %.1f ms\n", normalMs);
  EXPECT_EQ(ended, slow.size()) << "slow clients still held after their header wait";

  // A header block past its limit, and a body announced past its limit.
  int s = httptest::connectTo(f.port);
  httptest::sendText(s, "GET / HTTP/1.1\r\nX-Pad: " + std::string(1 << 20, 'a'));
  bool gone = false;
  std::string raw = httptest::readAll(s, 5000, &gone);
  close(s);
  EXPECT_TRUE(gone);
  EXPECT_EQ(raw.compare(0, 12, "HTTP/1.1 400"), 0) << raw.substr(0, 40);
  Answer a = f.exchange(f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Length: 104857600\r\n", "POST"));
  EXPECT_EQ(a.status, 400);
  const char* badLengths[] = {"-1", "12abc", "1e3", "99999999999999999999999"};
  for (const char* n : badLengths) {
    a = f.exchange(f.get("/run.run*", std::string("Sec-Fetch-Site: same-origin\r\nContent-Length: ") + n + "\r\n",
                         "POST") + "cgi_mode=1");
    EXPECT_EQ(a.status, 400) << n;
  }
  // A body that stops short is ended at the request's deadline.
  s = httptest::connectTo(f.port);
  httptest::sendText(s, f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Length: 100\r\n", "POST") + "a=1");
  a = httptest::parseAnswer(httptest::readAll(s, 8000));
  close(s);
  EXPECT_EQ(a.status, 400);
}

// Small forms whose bodies never come wait in the reader, not in a worker,
// and get their 400 at the request's deadline.
TEST_F(HttpServerTest, SlowSmallFormsHoldNoWorker) {
  SyClockSpeedScope speed(3);  // the 15 s request deadline lasts 5 s
  ServerFixture f(2);
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<int> slow;
  for (int i = 0; i < 20; i++) {
    int s = httptest::connectTo(f.port);
    httptest::sendText(s, f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Length: 100\r\n", "POST") + "a=");
    slow.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Answer a = f.exchange(f.get("/run.run*?cgi_mode=1"), 2000);
  EXPECT_EQ(a.status, 200) << "a page waited behind slow forms";
  for (int s : slow) {
    EXPECT_EQ(httptest::parseAnswer(httptest::readAll(s, 10000)).status, 400);
    close(s);
  }
}

// Eight clients that read a large file a byte a minute hold every file
// slot for a while only: a page and its small files are answered
// meanwhile, a further large file is refused, and once the slow sends fall
// below the least rate their slots are free again, long before the wait
// without progress would have ended them.
TEST_F(HttpServerTest, SlowReadersLoseTheFileSlotsToTheRateAndPagesAreNeverRefused) {
  SyClockSpeedScope speed(10);  // a clock minute lasts 6 s, the 600 s wait 60 s
  ServerFixture f(HTTP_FILE_SENDERS_MAX + 4);
  ASSERT_TRUE(f.ok) << f.error;
  auto makeFile = [&](const char* name, off_t size) {
    int fd = open((f.root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
  };
  makeFile("/big.bin", 50 << 20);
  makeFile("/medium.bin", HTTP_FILE_BLOCK + 1);
  httptest::writeFile(f.root + "/page.css", std::string(20000, 'c'));
  std::vector<int> slow;
  for (int i = 0; i < HTTP_FILE_SENDERS_MAX; i++) {
    int s = connectSmallWindow(f.port);
    ASSERT_GE(s, 0);
    httptest::sendText(s, f.get("/big.bin"));
    slow.push_back(s);
  }
  // A transfer's header block goes out once its worker holds a file slot:
  // wait for each one's first byte rather than for a time a loaded machine
  // may not keep.
  for (int s : slow) {
    pollfd p = {s, POLLIN, 0};
    char first;
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "a transfer never started";
    ASSERT_EQ(recv(s, &first, 1, 0), 1);
  }
  EXPECT_EQ(fileSlotsInUse(), HTTP_FILE_SENDERS_MAX);
  Answer a = f.exchange(f.get("/page.css"), 3000);
  EXPECT_EQ(a.status, 200) << "a page's file waited behind the long sends";
  EXPECT_EQ(a.body.size(), 20000u);
  a = f.exchange(f.get("/run.run*?cgi_mode=1"), 3000);
  EXPECT_EQ(a.status, 200) << "a page waited behind the long sends";
  a = f.exchange(f.get("/medium.bin"), 3000);
  EXPECT_EQ(a.status, 503) << "a long file found a slot while eight were busy";
  // The slow readers go on reading a byte a clock minute until their sends
  // end; the bound is well below the wait without progress (60 s here).
  auto t0 = std::chrono::steady_clock::now();
  int64_t nextByte = sy_clock_ms() + 60 * 1000;
  while (fileSlotsInUse() > 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
    if (sy_clock_ms() >= nextByte) {
      for (int s : slow) {
        char byte;
        recv(s, &byte, 1, MSG_DONTWAIT);
      }
      nextByte += 60 * 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(fileSlotsInUse(), 0) << "the slow sends still held their slots after "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t0).count() << " ms";
  auto t1 = std::chrono::steady_clock::now();
  a = f.exchange(f.get("/medium.bin"), 2000);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.size(), static_cast<size_t>(HTTP_FILE_BLOCK + 1));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(2));
  // Each slow send was ended: what the socket held arrives, then the end.
  for (int s : slow) {
    bool gone = false;
    std::string raw = httptest::readAll(s, 5000, &gone);
    EXPECT_TRUE(gone) << raw.size();
    EXPECT_LT(raw.size(), static_cast<size_t>(50 << 20));
    close(s);
  }
}

// Another user of the machine reaches loopback too; its connection is
// closed without an answer.
TEST_F(HttpServerTest, AnotherUsersConnectionGetsNoAnswer) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  // The server may have closed the connection before the request is
  // written: whatever the writing says, nothing comes back.
  std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c 'exec 3<>/dev/tcp/127.0.0.1/" +
                        std::to_string(f.port) + " && { printf \"GET / HTTP/1.1\\r\\nHost: " + f.host() +
                        "\\r\\nUser-Agent: Mozilla/5.0\\r\\n\\r\\n\" >&3; timeout 5 cat <&3; }' 2>/dev/null; echo \"[end]\"";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  EXPECT_EQ(out, "[end]\n") << out;
  EXPECT_EQ(f.server.refusedPeerCount(), 1);
  // The same request of this user is answered.
  EXPECT_EQ(f.exchange(f.get("/")).status, 200);
}

// What the other user's flood saw, written back by the child.
struct FloodReport {
  int opened = 0;
  int closedWithoutByte = 0;
  int gotBytes = 0;
  int stillOpen = 0;
};

constexpr int kFloodConnections = 4000;

// The child, as uid/gid nobody: opens kFloodConnections idle connections
// to port (writing one byte to `ready` once the first few hundred are
// open, so that this user's requests meet the flood), sends nothing, and
// watches each until the server closes it or 30 s have passed. Only system
// calls and fixed arrays: the parent may hold threads.
[[noreturn]] void floodAsAnotherUser(int port, int ready, int report) {
  static int fds[kFloodConnections];
  static pollfd watch[kFloodConnections];
  FloodReport r;
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
    _exit(2);
  }
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kFloodConnections; i++) {
    fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fds[i] < 0) break;
    if (connect(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      close(fds[i]);
      fds[i] = -1;
      break;
    }
    r.opened++;
    if (r.opened == 500 && write(ready, "r", 1) != 1) _exit(3);
  }
  int64_t end = sy_clock_ms() + 30000;
  int open = r.opened;
  while (open > 0 && sy_clock_ms() < end) {
    for (int i = 0; i < r.opened; i++) watch[i] = {fds[i], POLLIN | POLLRDHUP, 0};
    if (poll(watch, static_cast<nfds_t>(r.opened), 200) <= 0) continue;
    for (int i = 0; i < r.opened; i++) {
      if (fds[i] < 0 || watch[i].revents == 0) continue;
      char byte;
      ssize_t n = recv(fds[i], &byte, 1, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n > 0) r.gotBytes++;
      else r.closedWithoutByte++;
      close(fds[i]);
      fds[i] = -1;
      open--;
    }
  }
  r.stillOpen = open;
  if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(4);
  _exit(0);
}

// Another user opens 4,000 connections and sends nothing: each is closed at
// once without a byte, the reader holds none of them, and this user's
// requests are answered meanwhile without waiting for the flood to end.
TEST_F(HttpServerTest, AnotherUsersFloodIsClosedAtAcceptWhileThisUsersRequestsAreAnswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit raised = saved;
  raised.rlim_cur = saved.rlim_max;
  if (raised.rlim_cur < kFloodConnections + 100 || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    GTEST_SKIP() << "needs " << kFloodConnections + 100 << " file descriptors";
  }
  ServerFixture f(4);
  ASSERT_TRUE(f.ok) << f.error;
  int ready[2], report[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) floodAsAnotherUser(f.port, ready[1], report[1]);
  close(ready[1]);
  close(report[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user could not open its connections";
  // This user's searches while the flood comes in. The bound is loose for a
  // loaded machine; before the check moved to accept each waited behind the
  // other user's connections for the reader's 5 s deadline.
  long mostHeld = 0;
  int64_t slowest = 0;
  for (int i = 0; i < 20; i++) {
    int64_t t0 = sy_clock_ms();
    Answer a = f.exchange(f.get("/run.run*?cgi_mode=1&q=search" + std::to_string(i)));
    int64_t took = sy_clock_ms() - t0;
    EXPECT_EQ(a.status, 200) << "search " << i << " after " << took << " ms";
    slowest = std::max(slowest, took);
    mostHeld = std::max(mostHeld, f.server.readingCount());
  }
  EXPECT_LT(slowest, 3000) << "the slowest search took " << slowest << " ms";
  FloodReport r;
  ASSERT_EQ(read(report[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(report[0]);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(r.opened, kFloodConnections);
  EXPECT_EQ(r.closedWithoutByte, kFloodConnections);
  EXPECT_EQ(r.gotBytes, 0);
  EXPECT_EQ(r.stillOpen, 0);
  EXPECT_EQ(f.server.refusedPeerCount(), kFloodConnections);
  // The reader's places held this user's requests at most, never the flood.
  EXPECT_LE(mostHeld, 1);
}

TEST_F(HttpServerTest, LifecycleAndItsMessages) {
  char errbuf[HTTP_ERRBUF_SIZE] = "";
  HttpServer s;
  EXPECT_EQ(s.init(errbuf, nullptr, 0, 2), -1);
  EXPECT_STREQ(errbuf, "IP Address is an invalid format");
  EXPECT_EQ(s.init(errbuf, "0.0.0.0", 0, 2), -1);
  EXPECT_EQ(s.init(errbuf, "192.168.1.2", 0, 2), -1);
  EXPECT_EQ(s.stop(errbuf), -1);
  EXPECT_STREQ(errbuf, "Server is not running");
  EXPECT_EQ(s.start(errbuf), -1);
  EXPECT_STREQ(errbuf, "Not initialized.");
  ASSERT_EQ(s.init(errbuf, "127.0.0.1", 0, HTTP_WORKERS), 0);
  EXPECT_EQ(s.init(errbuf, "127.0.0.1", 0, 2), 1);
  EXPECT_STREQ(errbuf, "Already initialized. But not running (maybe init error)");
  TqvScratchDir rootDir("http");
  const std::string& root = rootDir.path();
  ASSERT_EQ(s.setRoot(errbuf, root.c_str()), 0);
  EXPECT_EQ(s.setCharsetOptions(2, 2), 0);
  ASSERT_EQ(s.start(errbuf), 0) << errbuf;
  EXPECT_EQ(s.init(errbuf, "127.0.0.1", 0, 2), 1);
  EXPECT_STREQ(errbuf, "Already started. Stop first.");
  EXPECT_EQ(s.setRoot(errbuf, root.c_str()), -1);
  // A client that connects and sends nothing holds no worker from the stop.
  int idle = httptest::connectTo(s.port());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.stop(errbuf), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  // Each worker took one stop message and answered "CLOSE".
  EXPECT_EQ(s.stoppedByMessageCount(), HTTP_WORKERS);
  close(idle);
  EXPECT_EQ(httptest::connectTo(s.port()), -1) << "still listening after the stop";
  EXPECT_EQ(s.release(errbuf), 0);
  EXPECT_EQ(s.release(errbuf), -1);
}

// A long page to a reader that is slow to start goes out whole, through
// however many partial sends it takes, whether the page's body was copied
// or its block handed over; a short handed-over page goes out in the one
// send of headers and body.
TEST_F(HttpServerTest, LongPagesReachSlowReadersWhole) {
  struct Case {
    const char* name;
    size_t size;
    bool handOver;
  };
  const Case cases[] = {{"long, copied", 6 << 20, false},
                        {"long, handed over", 6 << 20, true},
                        {"short, handed over", 100, true}};
  // The entry is a plain function: it finds the case's page here.
  static std::string page;
  static bool handOver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.assign(c.size, 'p');
    for (size_t i = 0; i < page.size(); i += 97) page[i] = static_cast<char>('a' + (i / 97) % 26);
    handOver = c.handOver;
    HttpEntries e = httptest::stubEntries();
    e.xmlApiRequest = [](PageConnection& conn, const char*) {
      if (handOver) {
        char* block = static_cast<char*>(malloc(page.size()));
        memcpy(block, page.data(), page.size());
        conn.takeBodyBlock(block, page.size());
      } else {
        conn.setBodyData(page.data(), page.size());
      }
      conn.setBodyKind(BODY_MEMORY);
      return 200;
    };
    ServerFixture f(2, CHECK_ALL, e);
    ASSERT_TRUE(f.ok) << f.error;
    int s = httptest::connectTo(f.port);
    httptest::sendText(s, f.get("/run.xrun*?q=x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Answer a = httptest::parseAnswer(httptest::readAll(s, 10000));
    close(s);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-length"), std::to_string(page.size()));
    EXPECT_TRUE(a.body == page) << a.body.size() << " bytes";
  }
}

// The segments this end of a connection has received, and those of them
// that carried data, as the kernel counts them.
struct SegmentsIn {
  uint32_t all = 0, data = 0;
};
SegmentsIn segmentsIn(int s) {
  tcp_info info{};
  socklen_t n = sizeof info;
  SegmentsIn out;
  if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &n) != 0 || n < offsetof(tcp_info, tcpi_data_segs_in) + 4)
    return out;
  out.all = info.tcpi_segs_in;
  out.data = info.tcpi_data_segs_in;
  return out;
}

// A page's answer and the connection's end arrive together: past the
// connection's opening and the acknowledgement of the request, the client
// gets one segment, the answer's.
TEST_F(HttpServerTest, AnAnswerAndTheConnectionsEndArriveTogether) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  struct Case {
    const char* name;
    std::string target;
  } cases[] = {
      {"page", "/run.run*?cgi_mode=1&q=a"},
      {"refusal", "/run.other*?x"},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 3; round++) {
      int s = httptest::connectTo(f.port);
      ASSERT_GE(s, 0);
      httptest::sendText(s, f.get(c.target));
      bool closed = false;
      Answer a = httptest::parseAnswer(httptest::readAll(s, 5000, &closed));
      SegmentsIn in = segmentsIn(s);
      close(s);
      EXPECT_TRUE(closed) << c.name;
      EXPECT_NE(a.status, 0) << c.name;
      EXPECT_EQ(in.data, 1u) << c.name;
      EXPECT_LE(in.all - in.data, 2u) << c.name << ": a segment of its own for the connection's end";
    }
  }
}

// The logos of the installation folder and the alive image of the root.
TEST_F(HttpServerTest, LogoAndAliveImages) {
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.exchange(f.get("/run.mainlogo*?x")).status, 404) << "no installation folder set";
  TqvScratchDir appDir("http");
  const std::string& app = appDir.path();
  ASSERT_EQ(SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, app.c_str(), static_cast<uint32_t>(app.size()), 0), 0);
  EXPECT_EQ(f.exchange(f.get("/run.sublogo*?x")).status, 404) << "no logo file";
  std::string logos = app + "/skin/default/image/logo";
  ASSERT_EQ(system(("mkdir -p '" + logos + "' '" + f.root + "/skin/default/image'").c_str()), 0);
  httptest::writeFile(logos + "/main_logo.gif", "GIF89a-main");
  httptest::writeFile(f.root + "/skin/default/image/aline_01.gif", "GIF89a-alive");
  Answer a = f.exchange(f.get("/run.mainlogo*?x"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "GIF89a-main");
  EXPECT_EQ(a.header("content-type"), "image/gif");
  EXPECT_TRUE(a.has("expires"));
  a = f.exchange(f.get("/run.alive?t=1"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "GIF89a-alive");
  EXPECT_EQ(a.header("cache-control"), "no-cache, no-store, must-revalidate");
}

// The shared search server's answer is passed through in a sandbox of its
// own, and the keys go into its URL encoded.
TEST_F(HttpServerTest, SharedServerAnswersAreSandboxed) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t n = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &n);
  listen(listener, 1);
  std::string requestLine;
  std::thread shared([&] {
    int c = accept(listener, nullptr, nullptr);
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t k = recv(c, buffer, sizeof buffer, 0);
      if (k <= 0) break;
      got.append(buffer, static_cast<size_t>(k));
    }
    requestLine = got.substr(0, got.find("\r\n"));
    httptest::sendText(c, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><script>run()</script></html>");
    close(c);
  });
  uint32_t port = ntohs(addr.sin_port);
  const char* ss = "SOFTWARE\\TQV\\Config\\SS";
  SetRegValue(ss, "F1", REG_SZ, "127.0.0.1", 9, 0);
  SetRegValue(ss, "F2", REG_DWORD, &port, 4, 0);
  SetRegValue(ss, "T0", REG_SZ, "key 0", 5, 0);
  SetRegValue(ss, "T1", REG_SZ, "a&b", 3, 0);
  SetRegValue(ss, "U1", REG_SZ, "u=1 2", 5, 0);
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  Answer a = f.exchange(f.get("/run.date*?q=x", "Sec-Fetch-Site: same-origin\r\n"));
  shared.join();
  close(listener);
  char volume[VOLUME_ID_SIZE];
  getVolumeId(volume);
  EXPECT_EQ(requestLine, "GET /run.run*?q=x&skey=key+0" + std::string(volume) + "a%26bu%3d1+2 HTTP/1.1");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<html><script>run()</script></html>");
  EXPECT_EQ(a.header("content-security-policy"), "sandbox allow-scripts allow-forms allow-popups");
  EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
}

// A multipart form posted to the page entry arrives with its parts.
TEST_F(HttpServerTest, MultipartPostsReachThePageEntryWithTheirParts) {
  static std::string seen;
  HttpEntries e = httptest::stubEntries();
  e.runRequest = [](PageConnection& c) {
    HttpConnection& h = dynamic_cast<HttpConnection&>(c);
    seen = std::to_string(h.getFormPartCount());
    for (int i = 0; i < h.getFormPartCount(); i++) {
      const qws::FormPart* p = h.findFormPart(h.getFormPartName(i).c_str());
      seen += " " + h.getFormPartName(i) + ":" + std::to_string(p->kind) + ":" + p->fileName + ":" + p->data;
    }
    seen += " | " + h.getFormPartText("CGI_MODE") + " " + h.getFormPartFileName("f") + " " +
            h.getFormPartContentType("f") + " " + std::to_string(h.getFormPartLength("f")) + " " +
            std::to_string(h.getFormPartKind("missing")) + h.getFormPartText("f");
    return 200;
  };
  ServerFixture f(2, CHECK_ALL, e);
  ASSERT_TRUE(f.ok) << f.error;
  std::string body =
      "--b0\r\nContent-Disposition: form-data; name=\"cgi_mode\"\r\n\r\n12\r\n"
      "--b0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "line1\r\nline2\r\n--b0--\r\n";
  Answer a = f.exchange(f.get("/run.run*", "Sec-Fetch-Site: same-origin\r\nContent-Type: multipart/form-data; boundary=b0\r\n"
                                           "Content-Length: " + std::to_string(body.size()) + "\r\n",
                              "POST") + body);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(seen, "2 cgi_mode:1::12 f:3:x.txt:line1\r\nline2 | 12 x.txt text/plain 12 0");
}

// "/Upload.cgi" lists the parts it was sent, every echoed text escaped, and
// only to a same-origin POST that carries the page token.
struct UploadCase {
  const char* name;
  std::string extra;  // header lines
  bool token;
  bool gate;  // the gate entry bound
  int status;
};

TEST_F(HttpServerTest, UploadEchoEscapesWhatItWasSentAndAnswersOnlyTheGate) {
  HttpEntries e = httptest::stubEntries();
  e.sameOriginGate = [](const PageConnection& c) { return c.paramsFromBody() && c.getParam("page_token") == "tok"; };
  HttpEntries ungated = httptest::stubEntries();
  ServerFixture f(2, CHECK_ALL, e), bare(2, CHECK_ALL, ungated);
  ASSERT_TRUE(f.ok && bare.ok) << f.error << bare.error;
  auto body = [](bool token) {
    std::string b;
    if (token) b += "--b0\r\nContent-Disposition: form-data; name=\"page_token\"\r\n\r\ntok\r\n";
    b += "--b0\r\nContent-Disposition: form-data; name=\"<i>n\"\r\n\r\n<script>x('&')</script>\r\n"
         "--b0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\d\\<img src=x>&.txt\"\r\n"
         "Content-Type: text/<b>\r\n\r\nAB\r\n"
         "--b0\r\nContent-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n\r\n\r\n--b0--\r\n";
    return b;
  };
  const std::string same = "Sec-Fetch-Site: same-origin\r\n";
  const UploadCase cases[] = {
      {"same origin with the token", same, true, true, 200},
      {"without the token", same, false, true, 403},
      {"cross-site with the token", "Sec-Fetch-Site: cross-site\r\n", true, true, 403},
      {"no gate bound", same, true, false, 403},
  };
  for (const UploadCase& c : cases) {
    const ServerFixture& server = c.gate ? f : bare;
    std::string b = body(c.token);
    Answer a = server.exchange(server.get("/Upload.cgi", c.extra + "Content-Type: multipart/form-data; boundary=b0\r\n"
                                                         "Content-Length: " + std::to_string(b.size()) + "\r\n",
                                          "POST") + b);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status != 200) {
      EXPECT_EQ(a.body.find("script"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_EQ(a.header("content-type"), "text/html; charset=euc-kr");
    EXPECT_EQ(a.header("x-frame-options"), "DENY");
    EXPECT_EQ(a.body,
              "<html><head><title>Upload test</title></head><body>\n"
              "<pre>\nForm-1 : page_token\n\tForm Type : 1\n\tFilename : \n\tContent Type : \n\tContent Size : 3\n"
              "\tContent : tok\n</pre>\n"
              "<pre>\nForm-2 : &lt;i&gt;n\n\tForm Type : 1\n\tFilename : \n\tContent Type : \n\tContent Size : 23\n"
              "\tContent : &lt;script&gt;x(&#39;&amp;&#39;)&lt;/script&gt;\n</pre>\n"
              "<pre>\nForm-3 : f\n\tForm Type : 3\n\tFilename : &lt;img src=x&gt;&amp;.txt\n"
              "\tContent Type : text/&lt;b&gt;\n\tContent Size : 2\n</pre>\n"
              "<pre>\nForm-4 : empty\n\tForm Type : 2\n\tFilename : \n\tContent Type : \n\tContent Size : 0\n</pre>\n"
              "</body></html>");
  }
  // A form past the multipart limit is refused before it is read.
  Answer a = f.exchange(f.get("/Upload.cgi", same + "Content-Type: multipart/form-data; boundary=b0\r\nContent-Length: " +
                                                 std::to_string(HTTP_MULTIPART_BODY_MAX + 1) + "\r\n",
                              "POST"));
  EXPECT_EQ(a.status, 400);
}

// When the listening socket itself fails the program is told (it ends so
// that it is started again), once, and the server still stops cleanly.
TEST_F(HttpServerTest, AFailedListeningSocketIsReported) {
  static std::atomic<int> reports{0};
  reports = 0;
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  f.server.setListenFailureHandler([](const char*, void*) { reports++; }, nullptr);
  int listening = -1;
  for (int fd = 3; fd < 4096 && listening < 0; fd++) {
    sockaddr_in a;
    socklen_t n = sizeof a;
    int accepting = 0;
    socklen_t m = sizeof accepting;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == f.port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &m) == 0 && accepting) {
      listening = fd;
    }
  }
  ASSERT_GE(listening, 0);
  shutdown(listening, SHUT_RDWR);
  for (int i = 0; i < 200 && reports == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(reports, 1);
}

// A client that sends nothing by the header wait named no method: it is
// told 405 with the methods there are, then closed. A request that began
// and stalled is told 400.
struct StalledCase {
  const char* name;
  const char* sent;
  const char* answer;  // the start of what comes back, "" for not a byte
};

TEST_F(HttpServerTest, StalledClientsAreEndedAtTheHeaderWait) {
  SyClockSpeedScope speed(20);  // the 5 s header wait lasts 250 ms
  ServerFixture f;
  ASSERT_TRUE(f.ok) << f.error;
  const StalledCase cases[] = {
      {"silent", "", "HTTP/1.1 405"},
      {"half a request line", "GET /run.ru", "HTTP/1.1 400"},
  };
  std::vector<int> sockets;
  int64_t start = sy_clock_ms();
  for (const StalledCase& c : cases) {
    int s = httptest::connectTo(f.port);
    ASSERT_GE(s, 0) << c.name;
    httptest::sendText(s, c.sent);
    sockets.push_back(s);
  }
  for (size_t i = 0; i < sockets.size(); i++) {
    const StalledCase& c = cases[i];
    bool gone = false;
    std::string raw = httptest::readAll(sockets[i], 5000, &gone);
    int64_t waited = sy_clock_ms() - start;
    close(sockets[i]);
    EXPECT_TRUE(gone) << c.name << ": still open long after the header wait";
    EXPECT_GE(waited, HTTP_HEADER_WAIT_MS) << c.name << ": ended before the header wait";
    EXPECT_EQ(raw.compare(0, strlen(c.answer), c.answer), 0) << c.name << ": " << raw.substr(0, 60);
    Answer a = httptest::parseAnswer(raw);
    if (a.status == 405) {
      EXPECT_EQ(a.header("allow"), "GET, OPTIONS, POST") << c.name;
      EXPECT_EQ(a.body, "") << c.name;
    }
  }
  // The server still answers the next request.
  EXPECT_EQ(f.exchange(f.get("/run.run*?cgi_mode=1")).status, 200);
}

}  // namespace
