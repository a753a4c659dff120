// The indexing engine's web fetch against the web server's build of the
// same library: the waits, the content-type table, the untyped redirect and
// the failure texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>

#include <set>
#include <string>
#include <thread>

#include "indexer/ix-fetch.h"
#include "sys/sy-clock.h"
#include "tests/websupport/ws-test-server.h"
#include "websupport/ws-fetch.h"

namespace {

std::string answer(const std::string& head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HwziFetch : public testing::Test {
 protected:
  void SetUp() override {
    WsSetResolver(test_resolver);
    HttpSetFollowedAddressCheck(test_address_check);
  }
  void TearDown() override {
    WsSetResolver(nullptr);
    HttpSetFollowedAddressCheck(nullptr);
  }
  // 0 with the body in body_, else -1 with the message in err_.
  int get(const std::string& path, bool webServerBuild = false) {
    HTMLResult* r = nullptr;
    err_[0] = '\0';
    body_.clear();
    std::string url = server_.base() + path;
    int rc = webServerBuild ? HTMLGET(err_, url.c_str(), &r, 512000, 1)
                            : fetchPage(err_, url.c_str(), &r, 512000, 1);
    if (r != nullptr) {
      body_ = r->body;
      kind_ = r->content_kind;
    }
    FreeHTMLResult(r);
    return rc;
  }
  TestServer server_{"127.0.0.2"};
  char err_[WS_ERRBUF_SIZE] = "";
  std::string body_;
  int kind_ = -1;
};

}  // namespace

// A header 25 s late: past this build's 20 s, inside the web server's 60 s.
// At 50 times real speed (0.4 s against 0.5 s against 1.2 s).
TEST_F(HwziFetch, HeaderWaitIsTwentySeconds) {
  SyClockSpeedScope fast(50);
  Reply late{answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "<p>late</p>")};
  late.delay_ms = 25000;
  server_.on("/late", late);
  EXPECT_EQ(get("/late"), -1);
  EXPECT_STREQ(err_, "Can't get HTTP Header (127.0.0.2)");
  ASSERT_EQ(get("/late", true), 0) << err_;
  EXPECT_EQ(body_, "<p>late</p>");
}

TEST_F(HwziFetch, ContentTypesAndUntypedRedirects) {
  std::string base = server_.base();
  // A redirect names the server as a host elsewhere (see test_resolver).
  std::string named = "http://srv.lan:" + std::to_string(server_.port());
  server_.on("/page", {answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "<p>page</p>")});
  server_.on("/plain", {answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "plain")});
  server_.on("/xml", {answer("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n", "<a>x</a>")});
  server_.on("/untyped", {answer("HTTP/1.1 200 OK\r\n", "what")});
  server_.on("/moved", {"HTTP/1.1 302 Found\r\nLocation: " + named + "/page\r\nContent-Length: 0\r\n\r\n"});
  server_.on("/movedtyped", {answer("HTTP/1.1 302 Found\r\nLocation: " + named + "/page\r\nContent-Type: text/html\r\n",
                                    "<p>moved</p>")});
  server_.on("/image", {answer("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", "png")});
  struct Case {
    const char* path;
    int rc;
    const char* err;  // this build's message
    const char* body;
    int kind;
    int webServerRc;  // the web server's build
  } cases[] = {
      {"/page", 0, "", "<p>page</p>", HWZI_CONTENT_HTML, 0},
      {"/plain", 0, "", "plain", HWZI_CONTENT_PLAIN, 0},
      {"/xml", -1, "Not supported type (127.0.0.2)", "", -1, 0},
      {"/untyped", -1, "Not supported type (127.0.0.2)", "", -1, 0},
      {"/moved", -1, "HTTP 302 (127.0.0.2)", "", -1, 0},
      {"/movedtyped", 0, "", "<p>page</p>", HWZI_CONTENT_HTML, 0},
      {"/image", -1, "Not supported type (127.0.0.2)", "", -1, -1},
  };
  for (const Case& c : cases) {
    kind_ = -1;
    EXPECT_EQ(get(c.path), c.rc) << c.path << ": " << err_;
    EXPECT_STREQ(err_, c.err) << c.path;
    EXPECT_EQ(body_, c.body) << c.path;
    EXPECT_EQ(kind_, c.kind) << c.path;
    EXPECT_EQ(get(c.path, true), c.webServerRc) << c.path << " (web server's build): " << err_;
  }
  // The image is of kind 3 here when binaries are asked for.
  HTMLResult* r = nullptr;
  ASSERT_EQ(fetchPage(err_, (base + "/image").c_str(), &r, 512000, 1 | HTTP_ACCEPT_BINARY), 0) << err_;
  EXPECT_EQ(r->content_kind, HWZI_CONTENT_IMAGE);
  FreeHTMLResult(r);
}

// The history's own address is a link from outside: it reaches no local
// address, as a followed link does not.
TEST_F(HwziFetch, NoFetchReachesThisHost) {
  TestServer local("127.0.0.1");
  local.on("/", {answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "local")});
  HTMLResult* r = nullptr;
  std::string url = "http://127.0.0.1:" + std::to_string(local.port()) + "/";
  EXPECT_EQ(fetchPage(err_, url.c_str(), &r, 512000, 1), -1);
  EXPECT_EQ(r, nullptr);
  EXPECT_STREQ(err_, "Redirection failed");
  EXPECT_TRUE(local.requests().empty());
  EXPECT_EQ(fetchPage(err_, "file:///etc/passwd", &r, 512000, 1), -1);
  EXPECT_STREQ(err_, "Not supported scheme");
  EXPECT_EQ(fetchPage(err_, "https://example.org/", &r, 512000, 1), -1);
  EXPECT_STREQ(err_, "Not supported scheme");
}

// What a visited page's address may be: a private network's is fetched
// again (the company's intranet), nothing a history entry cannot make safe
// is: loopback, link-local and the metadata address, 0.0.0.0/8,
// multicast, and this machine's own addresses.
TEST(HwziMayReach, PrivateNetworksYesThisMachineAndSpecialAddressesNo) {
  std::set<std::string> own;
  struct ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = "";
    if (i->ifa_addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    else if (i->ifa_addr->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    if (text[0] != '\0') own.insert(text);
  }
  freeifaddrs(list);
  ASSERT_FALSE(own.empty());
  for (const std::string& a : own) EXPECT_EQ(hwziMayReach(a.c_str()), 0) << "own address " << a;

  struct Case {
    const char* address;
    int reach;
  } cases[] = {
      {"10.255.254.253", 1},  {"172.16.0.5", 1},       {"172.31.254.253", 1},  {"192.168.254.253", 1},
      {"100.64.1.1", 1},      {"8.8.8.8", 1},          {"fc00::1", 1},         {"fd12:3456::1", 1},
      {"2001:db8::1", 1},     {"127.0.0.1", 0},        {"127.1.2.3", 0},       {"169.254.169.254", 0},
      {"169.254.1.1", 0},     {"0.0.0.0", 0},          {"0.1.2.3", 0},         {"224.0.0.1", 0},
      {"239.255.255.250", 0}, {"255.255.255.255", 0},  {"::1", 0},             {"::", 0},
      {"fe80::1", 0},         {"febf::1", 0},          {"ff02::1", 0},         {"::ffff:127.0.0.1", 0},
      {"::ffff:169.254.169.254", 0}, {"fd00:ec2::254", 0}, {"intranet", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    if (own.count(c.address) != 0) continue;  // this machine's: refused above
    EXPECT_EQ(hwziMayReach(c.address), c.reach) << c.address;
  }
  EXPECT_EQ(hwziMayReach(nullptr), 0);
}

// The rule is the one the engine's fetch applies: a page on a private
// network is asked for (here nothing answers there, so the fetch fails on
// its connection, not as refused), and a redirect from a page into this
// machine is refused.
TEST_F(HwziFetch, IntranetPagesAreFetchedAndNoRedirectReachesThisMachine) {
  SyClockSpeedScope fast(50);
  HttpSetFollowedAddressCheck(nullptr);
  HTMLResult* r = nullptr;
  EXPECT_EQ(fetchPage(err_, "http://10.255.254.253:9/page.html", &r, 512000, 1), -1);
  EXPECT_EQ(r, nullptr);
  EXPECT_STRNE(err_, "Redirection failed");
  EXPECT_EQ(strstr(err_, "Filtered"), nullptr) << err_;

  // The test's own server stands on a loopback address; let only it through
  // and leave every other address to the engine's rule.
  HttpSetFollowedAddressCheck([](const char* a) { return strcmp(a, "127.0.0.2") == 0 ? 1 : hwziMayReach(a); });
  TestServer local("127.0.0.1");
  local.on("/", {answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "local")});
  std::string into = "http://home.lan:" + std::to_string(local.port()) + "/";
  server_.on("/away", {answer("HTTP/1.1 302 Found\r\nLocation: " + into + "\r\nContent-Type: text/html\r\n", "x")});
  EXPECT_EQ(get("/away"), -1);
  EXPECT_STREQ(err_, "Redirection failed");
  EXPECT_TRUE(local.requests().empty());
}

TEST(HttpErrorText, TextsByRange) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {2, strerror(2)},
      {404, "HTTP 404"},
      {200, "HTTP 200"},
      {599, "HTTP 599"},
      {600, "General error"},
      {617, "Can't get HTTP Header"},
      {624, "Binary file"},
      {625, "Unknown error : 625"},
      {650, "Unknown error : 650"},
      {701, "Not supported type"},
      {704, "Unknown error : 704"},
      {808, "Size error(0)"},
      {905, "Filtered over CGI count"},
      {906, "Unknown error : 906"},
      {10060, "Unknown error : 10060"},
      {-2147483647 - 1, "Unknown error -2147483648"},
      {2147483647, "Unknown error : 2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(httpErrorText(c.code), c.text) << c.code;
  // Each thread keeps its own formatted text.
  const char* mine = httpErrorText(404);
  std::string other;
  std::thread([&] { other = httpErrorText(503); }).join();
  EXPECT_STREQ(mine, "HTTP 404");
  EXPECT_EQ(other, "HTTP 503");
}
