// The shared server's previews against the fake shared server: the answer
// shown escaped with its line breaks and bold, failures on the error page,
// and the media rows' key, which the shared server asks of its player.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/server-key.h"

namespace {

using namespace pagetest;

const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

// The src of the page's player, its entities turned back.
std::string mediaAddress(const std::string& page) {
  size_t at = page.find("id=\"pv-media\"");
  if (at == std::string::npos) return std::string();
  at = page.find("src=\"", at) + 5;
  std::string src = page.substr(at, page.find('"', at) - at);
  for (size_t amp; (amp = src.find("&amp;")) != std::string::npos;) src.replace(amp, 5, "&");
  return src;
}

// "<status> <body>" of a GET of path on the fake server.
std::string fetchFrom(const FakeSharedServer& server, const std::string& path) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server.port()));
  inet_pton(AF_INET, server.address(), &a.sin_addr);
  std::string raw;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<size_t>(n));
    }
  }
  close(s);
  size_t body = raw.find("\r\n\r\n");
  if (raw.size() < 12 || body == std::string::npos) return raw;
  return raw.substr(9, 3) + " " + raw.substr(body + 4);
}

class SharedPreview : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates({}, {"error_message"}, {});
    writeFile("html/tqv_pre_n_dup_err.html", "err");
    setText(kSS, "T0", "ticket");
  }
  std::string run(int type) {
    FakeConnection c;
    c.params = {{"cgi_mode", "4"}, {"cgi_target", "2"}, {"preview_type", std::to_string(type)},
                {"preview_id", "11"}, {"open_item", "row11"}, {"highlight_query", "a&b c"}};
    handleRunRequest(c, services);
    policy = c.replyHeaders["Content-Security-Policy"];
    return c.body;
  }
  std::string policy;  // of the last answer
};

TEST_F(SharedPreview, TheAnswerIsShownEscapedWithItsLineBreaks) {
  installTemplates();
  FakeSharedServer server(std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures");
  setText(kSS, "F1", server.address());
  setInt(kSS, "F2", server.port());
  std::string page = run(1);
  EXPECT_NE(page.find("line one <b>&amp;"), std::string::npos) << page;
  EXPECT_NE(page.find("line two"), std::string::npos);
  EXPECT_NE(page.find("<br>"), std::string::npos) << page;
  ASSERT_EQ(server.requestLines().size(), 1u);
  const std::string line = server.requestLines()[0];
  EXPECT_EQ(FakeSharedServer::parameter(line, "cgi_mode"), "4");
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(line, "highlight_query")), "a&b c");
  char key[1024];
  makeObscuredRequestKey(key);
  EXPECT_EQ(FakeSharedServer::parameter(line, "e_skey"), key) << "the key goes to the server only";
  EXPECT_EQ(page.find(key), std::string::npos);

  // Media: the player's address names the item and carries the key, and
  // the shared server plays it; without the key it refuses.
  server.acceptMediaKey(key);
  for (int type : {5, 6}) {
    page = run(type);
    std::string src = mediaAddress(page);
    const std::string origin = "http://" + std::string(server.address()) + ":" + std::to_string(server.port());
    ASSERT_EQ(src.rfind(origin + "/run.mul*?open_item=row11&e_skey=", 0), 0u) << page;
    EXPECT_EQ(FakeSharedServer::parameter("GET " + src + " HTTP/1.1", "e_skey"), key);
    const std::string path = src.substr(origin.size());
    EXPECT_EQ(fetchFrom(server, path), "200 media of row11") << type;
    EXPECT_EQ(fetchFrom(server, path.substr(0, path.find("&e_skey="))), "403 ") << type;
    EXPECT_EQ(fetchFrom(server, path.substr(0, path.find("&e_skey=")) + "&e_skey=00" + key), "403 ") << type;
  }
  EXPECT_EQ(server.requestLines().size(), 7u) << "media previews ask the server nothing themselves";
  // The page's player may load from the shared server, and from nowhere else.
  EXPECT_EQ(policy, PAGE_CONTENT_POLICY "; media-src 'self' http://" + std::string(server.address()) + ":" +
                        std::to_string(server.port()));
  run(1);
  EXPECT_EQ(policy, PAGE_CONTENT_POLICY);
  // An address that would add to the policy adds nothing.
  setText(kSS, "F1", "127.0.0.2; script-src *");
  run(5);
  EXPECT_EQ(policy, PAGE_CONTENT_POLICY);
}

TEST_F(SharedPreview, FailuresEndOnTheErrorPage) {
  SyClockSpeedScope fast(1000);
  const std::string fixtures = std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures";
  for (FakeSharedServer::Mode mode : {FakeSharedServer::CLOSED_PORT, FakeSharedServer::STALL,
                                      FakeSharedServer::BIG_ANSWER}) {
    FakeSharedServer server(fixtures, mode, 5, 20000);
    setText(kSS, "F1", server.address());
    setInt(kSS, "F2", server.port());
    EXPECT_EQ(run(1), "err") << mode;
  }
  setText(kSS, "F1", "");
  EXPECT_EQ(run(1), "err");
}

}  // namespace
