// The XML routes through the product's HTTP server: an answer libxml2
// reads whatever the index holds, the refusal of every request another
// site made (before any forward), a program's plain GET let through, the
// browser User-Agent check, the lock, and the forward to the shared
// server on 127.0.0.2 with its key encoded, its size bounded and its
// answer sent as XML.
#include <string>

#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "tests/pages/xml-fixture.h"
#include "tests/webserver/http-fixture.h"
#include "webserver/pages/server-key.h"
#include "webserver/pages/xml-api.h"

namespace {

using namespace pagetest;

// Settings section that pointAt fills with the shared server's values; the forward takes its
// address, port and key parts from there.
const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

// The handlers are called as the server calls them, with no services argument. They therefore
// depend on the services that SetUp installs through setPageServices.
HttpEntries xmlEntries() {
  HttpEntries e;
  e.xmlApiRequest = [](PageConnection& c, const char* query) { return handleXmlApiRequest(c, query); };
  e.xslSet = [](char* errbuf, const char* query) { return handleXslSet(errbuf, query); };
  return e;
}

class XmlRoutes : public PageWorld {
 protected:
  std::unique_ptr<httptest::ServerFixture> web;
  // The order matters: PageWorld prepares the services, setPageServices publishes them, and then
  // the server starts, so the first request already finds them. TearDown goes the other way and
  // ends the server before the services are replaced.
  void SetUp() override {
    PageWorld::SetUp();
    setPageServices(services);
    web = std::make_unique<httptest::ServerFixture>(4, CHECK_ALL, xmlEntries());
    ASSERT_TRUE(web->ok) << web->error;
  }
  void TearDown() override {
    web.reset();
    setPageServices(PageServices());
    PageWorld::TearDown();
  }
  // Sends one browser-like request and returns the parsed answer. The extra text goes in as raw
  // header lines, so each line in it must end with its own CRLF.
  httptest::Answer get(const std::string& target, const std::string& extra = "") {
    return web->exchange(web->get(target, extra));
  }
  // Makes the given fake the shared server for the requests that follow; a later call moves them
  // to another fake without restarting the web server. The blanks and ampersands in T0 and T1 are
  // there so that a key sent without encoding would break the forwarded request line.
  void pointAt(const FakeSharedServer& server) {
    setText(kSS, "F1", server.address());
    setInt(kSS, "F2", server.port());
    setText(kSS, "T0", "tick et&1");
    setText(kSS, "T1", "t1 &x");
    setText(kSS, "U1", "user");
  }
};

TEST_F(XmlRoutes, AnAnswerOfHostileTextsIsStillXmlLibxmlReads) {
  // "똠" (CP949 only), control bytes and markup in the title, the
  // extension and the echo.
  index.addRecord({0, 0, 1, {{"KEY", "/d/\x8C\x63.txt"}, {"TITLE", "\x8C\x63 <script>x</script>\x01\x02\x1f"},
                             {"EXT", "<script>\x01"}, {"BODY", "]]>\x0c"}}});
  // %8Cc is the CP949 pair 8C 63, its second byte being the letter c itself, so the query matches
  // the stored title. The extension carries markup and a control byte to test the echo as well.
  httptest::Answer a = get("/run.xrun*?search_category=1&extension=%3Cscript%3E%01&search_query=%8Cc");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.header("content-type"), "application/xml; charset=UTF-8");
  EXPECT_EQ(a.header("content-security-policy"), "sandbox; frame-ancestors 'none'");
  EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
  xmltest::Answer x(a.body);
  ASSERT_TRUE(x.parsed()) << a.body;
  // XML 1.0 has no way to hold the bytes 01, 02 and 1f, so they are dropped, while the markup
  // comes back as plain characters. The b tags are the highlight and are text too, not child
  // elements.
  EXPECT_EQ(x.one("//DocItem/FileName"), "<b>똠</b> <script>x</script>");
  EXPECT_EQ(x.one("//DocItem/Extension"), "<script>");
  // The stored ]]> would end a CDATA section early, so its last character is written as a
  // reference. libxml2 does not resolve references inside such a section and returns those
  // characters literally.
  EXPECT_EQ(x.one("//DocItem/Summary"), "]]&#62;");
  EXPECT_EQ(x.one("//DocItem/Key"), "/d/똠.txt");
  EXPECT_EQ(x.one("//RequestInfo/Extension"), "<script>");
  EXPECT_EQ(x.one("//RequestInfo/KeyWord"), "똠");
}

TEST_F(XmlRoutes, RequestsOtherSitesMadeAreRefusedBeforeAnyForward) {
  FakeSharedServer server(fixtures());
  pointAt(server);
  index.addRecord({0, 0, 1, {{"KEY", "/d/a"}, {"TITLE", "report"}}});
  // Each of the three headers can refuse a request by itself, and an Origin of null counts as
  // foreign. A request with none of them, or with Sec-Fetch-Site: none, passes.
  struct Case {
    const char* headers;
    int status;
  } cases[] = {
      {"Sec-Fetch-Site: cross-site\r\n", 403},
      {"Sec-Fetch-Site: same-site\r\n", 403},
      {"Origin: http://127.0.0.3:8000\r\n", 403},
      {"Origin: null\r\n", 403},
      {"Referer: http://127.0.0.3:8000/page.html\r\n", 403},
      {"Sec-Fetch-Site: cross-site\r\nOrigin: http://127.0.0.1:1\r\n", 403},
      {"", 200},
      {"Sec-Fetch-Site: none\r\n", 200},
  };
  // Target 0 is answered from the local index and target 2 is forwarded, so both paths have to
  // apply the same refusal.
  for (const char* target : {"0", "2"}) {
    for (const Case& c : cases) {
      httptest::Answer a = get(std::string("/run.xrun*?search_category=1&cgi_target=") + target, c.headers);
      EXPECT_EQ(a.status, c.status) << target << " " << c.headers;
    }
    // Our own page's request, as a browser sends it.
    httptest::Answer own = get(std::string("/run.xrun*?search_category=1&cgi_target=") + target,
                               "Sec-Fetch-Site: same-origin\r\nReferer: http://" + web->host() + "/x\r\n");
    EXPECT_EQ(own.status, 200) << target;
  }
  // Only the three requests that passed with cgi_target 2 were forwarded.
  EXPECT_EQ(server.requestLines().size(), 3u);
  // A client that names no browser is refused by the server itself.
  std::string bare = "GET /run.xrun*?search_category=1 HTTP/1.1\r\nHost: " + web->host() + "\r\nUser-Agent: curl/8\r\n\r\n";
  // The request is written by hand so that its User-Agent is curl's instead of the one get sends.
  EXPECT_EQ(web->exchange(bare).status, 403);
}

TEST_F(XmlRoutes, ALockedIndexAnswers403WithAccessDenied) {
  // The record matches the query, so the missing DocResult below comes from the lock and not from
  // an empty index.
  index.addRecord({0, 0, 1, {{"KEY", "/d/a"}, {"TITLE", "report"}}});
  setText("SOFTWARE\\TQV\\Config\\Lock", "L1", "abcdefgONhijklmn", true);
  httptest::Answer a = get("/run.xrun*?search_category=0&search_query=report");
  EXPECT_EQ(a.status, 403);
  // The refusal still carries a well-formed XML body, so a client can read the reason from
  // ReturnCode as well as from the status.
  xmltest::Answer x(a.body);
  ASSERT_TRUE(x.parsed());
  EXPECT_EQ(x.one("//ReturnCode"), "1");
  EXPECT_EQ(x.count("//DocResult"), 0u);
}

TEST_F(XmlRoutes, TheSharedServersAnswerIsForwardedAsXmlWithinItsBounds) {
  FakeSharedServer server(fixtures());
  pointAt(server);
  httptest::Answer a = get("/run.xrun*?cgi_target=2&search_category=0&ui_query=report&skey=mine");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.header("content-type"), "application/xml; charset=UTF-8");
  xmltest::Answer x(a.body);
  ASSERT_TRUE(x.parsed()) << a.body.substr(0, 300);
  // The local index holds no record in this test, so this item can only come from the shared
  // server's answer.
  EXPECT_EQ(x.one("//DocItem[1]/FileName"), "annual <b>report</b>.hwp");
  EXPECT_NE(a.body.find("encoding=\"UTF-8\""), std::string::npos);
  ASSERT_EQ(server.requestLines().size(), 1u);
  const std::string line = server.requestLines()[0];
  // A rfind at position 0 compared with 0 is a test for a prefix. The caller's parameters keep
  // their order between the added http_method and the server's key, which comes last.
  EXPECT_EQ(line.rfind("GET /run.run*?http_method=POST&cgi_target=2&search_category=0&ui_query=report&skey=", 0), 0u)
      << line;
  EXPECT_EQ(line.find("skey=mine"), std::string::npos) << "the caller's own key is not sent";
  EXPECT_EQ(FakeSharedServer::parameter(line, "skey"), serverSearchKey(readServerKeyParts()));
  // Once decoded, the key starts with T0 as pointAt stored it, blank and ampersand included.
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(line, "skey")).rfind("tick et&1", 0), 0u);
  // Position 4 is just past "GET ", so the first blank found from there must also be the last one,
  // the blank before the HTTP version.
  EXPECT_EQ(line.find(' ', 4), line.rfind(' ')) << "no blank inside the target: every part encoded";
}

TEST_F(XmlRoutes, AForwardPastItsBoundsOrWithoutAServerIs503) {
  FakeSharedServer server(fixtures(), FakeSharedServer::NORMAL, 50);
  pointAt(server);
  struct Case {
    size_t bytes;
    int status;
  } cases[] = {{XML_FORWARD_MAX, 200}, {XML_FORWARD_MAX + 1, 503}, {9 * 1024 * 1024, 503}};
  for (const Case& c : cases) {
    // The tags and the newline take 3 + 5 = 8 bytes, so the body is exactly c.bytes long. A size
    // below 8 would wrap the unsigned subtraction.
    server.serveBytes("/run.run*", std::string("<x>") + std::string(c.bytes - 8, 'a') + "</x>\n");
    httptest::Answer a = get("/run.xrun*?cgi_target=2", "");
    EXPECT_EQ(a.status, c.status) << c.bytes;
    EXPECT_EQ(a.header("content-type"), c.status == 200 ? "application/xml; charset=UTF-8" : "text/plain; charset=UTF-8");
    if (c.status == 200) {
      EXPECT_EQ(a.body.size(), c.bytes);
    }
  }
  // An HTML page of the server stays the server's bytes, sent as XML.
  FakeSharedServer html(fixtures(), FakeSharedServer::HTML_PAGE);
  pointAt(html);
  httptest::Answer h = get("/run.xrun*?cgi_target=2");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.header("content-type"), "application/xml; charset=UTF-8");
  EXPECT_EQ(h.header("content-security-policy"), "sandbox; frame-ancestors 'none'");
  EXPECT_NE(h.body.find("Service unavailable"), std::string::npos);
  // Nothing listens; no server is set; a URL past its most is not sent.
  FakeSharedServer closed(fixtures(), FakeSharedServer::CLOSED_PORT);
  pointAt(closed);
  EXPECT_EQ(get("/run.xrun*?cgi_target=2").status, 503);
  setInt(kSS, "F2", 0);
  EXPECT_EQ(get("/run.xrun*?cgi_target=2").status, 503);
  pointAt(server);
  // The loop above left a 9 MB body on this server, which would give 503 by itself. A tiny body
  // leaves the length of the URL as the one thing under test.
  server.serveBytes("/run.run*", "<x/>");
  // The forward's URL at its most is sent; one byte more is not.
  const std::string prefix = "http://127.0.0.2:" + std::to_string(server.port()) + "/run.run*?http_method=POST&";
  const std::string key = "&skey=" + serverSearchKey(readServerKeyParts());
  for (size_t extra : {0, 1}) {
    const size_t asked = server.requestLines().size();
    // The handler is called directly here, so the parameters it reads are set by hand beside the
    // raw query text.
    FakeConnection c;
    c.params["cgi_target"] = "2";
    std::string query = "cgi_target=2&q=";
    // The forwarded URL is prefix, query and key, so the padding is what those three leave of
    // SERVER_URL_MAX. With extra 0 the URL has exactly that length, with extra 1 it is one byte
    // longer. The padding is built before it is appended, so query.size() still counts the
    // unpadded text.
    query += std::string(SERVER_URL_MAX - prefix.size() - key.size() - query.size() + extra, 'q');
    EXPECT_EQ(handleXmlApiRequest(c, query.c_str(), services), extra == 0 ? 200 : 503);
    // The number of requests the server saw shows that the URL that is too long was never sent,
    // which the 503 alone would not prove.
    EXPECT_EQ(server.requestLines().size(), asked + (extra == 0 ? 1 : 0));
  }
}

}  // namespace
