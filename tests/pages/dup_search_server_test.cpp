// The shared server's duplicates against the fake shared server: the
// chosen item left out, rows bounded by the items the answer holds, and
// failures on the error page.
#include "sys/sy-clock.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-entry.h"

namespace {

using namespace pagetest;

// The tests point the handler at a fake server through this key: F1 takes its address and F2 its
// port, so both are written after the server is built.
const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

class SharedDuplicates : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates({}, {"error_message"}, {});
    // The error page is the bare text err, so a test can compare the whole body and notice
    // anything of a failed answer that slips into it.
    writeFile("html/tqv_pre_n_dup_err.html", "err");
    setText(kSS, "T0", "ticket");
  }
  std::string run(const char* previewId) {
    FakeConnection c;
    c.params = {{"cgi_mode", "10"}, {"cgi_target", "2"}, {"preview_id", previewId}, {"open_item", "1"}};
    handleRunRequest(c, services);
    return c.body;
  }
};

TEST_F(SharedDuplicates, ListTheServersItemsWithoutTheChosenOne) {
  installTemplates();
  FakeSharedServer server(std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures");
  setText(kSS, "F1", server.address());
  setInt(kSS, "F2", server.port());
  std::string page = run("41");
  EXPECT_NE(page.find("copy two.hwp"), std::string::npos) << page;
  EXPECT_NE(page.find("copy three.hwp"), std::string::npos);
  EXPECT_NE(page.find("id=\"dup-count\">2<"), std::string::npos) << page;
  EXPECT_NE(page.find("<td id=\"dup-title\""), std::string::npos);
  // SetUp stored this text under T0, and it must not be shown on the page.
  EXPECT_EQ(page.find("ticket"), std::string::npos);
  // One page makes one request to the server, with the mode and the chosen item passed on as they
  // came.
  ASSERT_EQ(server.requestLines().size(), 1u);
  EXPECT_EQ(FakeSharedServer::parameter(server.requestLines()[0], "cgi_mode"), "10");
  EXPECT_EQ(FakeSharedServer::parameter(server.requestLines()[0], "preview_id"), "41");

  // A count of two thousand million sizes nothing: three items, three rows.
  server.answerWith("dup", "dup-huge.xml");
  // The count on the page comes from the items the answer holds, not from the number the answer
  // claims.
  page = run("99");
  EXPECT_NE(page.find("id=\"dup-count\">3<"), std::string::npos) << page;
}

TEST_F(SharedDuplicates, FailuresEndOnTheErrorPage) {
  SyClockSpeedScope fast(1000);
  const std::string fixtures = std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures";
  struct Case { FakeSharedServer::Mode mode; const char* fixture; } cases[] = {
      {FakeSharedServer::CLOSED_PORT, nullptr}, {FakeSharedServer::STALL, nullptr},
      {FakeSharedServer::BIG_ANSWER, nullptr},  {FakeSharedServer::HTML_PAGE, nullptr},
      {FakeSharedServer::NORMAL, "search-1.xml"},  // ReturnCode 0: not this handler's success
  };
  for (const Case& k : cases) {
    // Each case has its own server, so address and port are written again before each run. Only a
    // case with a fixture replaces the dup answer.
    FakeSharedServer server(fixtures, k.mode, 5, 20000);
    if (k.fixture) server.answerWith("dup", k.fixture);
    setText(kSS, "F1", server.address());
    setInt(kSS, "F2", server.port());
    EXPECT_EQ(run("41"), "err") << k.mode;
  }
}

}  // namespace
