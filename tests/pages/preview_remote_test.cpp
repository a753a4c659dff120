// The shared server's previews against the fake shared server: the answer
// shown escaped with its line breaks and bold, failures on the error page,
// and no key in the media rows.
#include "sys/sy-clock.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/server-key.h"

namespace {

using namespace pagetest;

const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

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

  // Media: the row names the item, no key anywhere in the page.
  page = run(5);
  EXPECT_NE(page.find("row11"), std::string::npos) << page;
  EXPECT_EQ(page.find(key), std::string::npos);
  EXPECT_EQ(server.requestLines().size(), 1u) << "media previews ask the server nothing here";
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
