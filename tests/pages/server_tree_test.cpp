// The shared server's folder tree, access test and write check against
// the fake shared server: the tree re-emitted (never the server's document
// as sent), its answer words, and the upload link.
#include <filesystem>
#include <fstream>

#include "sys/sy-clock.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

// Setup leaves the server's address and port unset, so that a test can write one without the
// other; pointAt adds both.
class SharedTree : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    // The tree page keeps a copy in temp/data_Result.xml, which the first test reads back.
    std::filesystem::create_directories(root + "/temp");
    setText(kSS, "T0", "ticket");
    setText(kSS, "T1", "one");
    setText(kSS, "U1", "user");
  }
  // Call this again for each new server: the settings keep one address and port, and would still
  // name the previous one.
  void pointAt(const FakeSharedServer& s) {
    setText(kSS, "F1", s.address());
    setInt(kSS, "F2", s.port());
  }
  // Asks for the folder \\srv as the browser does. The body arrives URL-encoded, so it is decoded
  // here and the tests compare plain text.
  std::string tree() {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", "1"}, {"connect", "1"}, {"open_item", "\\\\srv"}, {"id", "0"}};
    handleRunRequest(c, services);
    return FakeSharedServer::decode(c.body);
  }
};

TEST_F(SharedTree, TheServersTreeIsReemitted) {
  FakeSharedServer server(fixtures());
  pointAt(server);
  std::string doc = tree();
  EXPECT_NE(doc.find("<item child=\"1\" id=\"\\\\srv\\plans\" text=\"plans\">"), std::string::npos) << doc;
  EXPECT_NE(doc.find("text=\"notes &amp; more\""), std::string::npos) << doc;
  std::ifstream kept(root + "/temp/data_Result.xml");
  std::string copy((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  // The kept file holds the tree in plain form, so it must equal the decoded body, not the body as
  // sent.
  EXPECT_EQ(copy, doc);
  ASSERT_EQ(server.requestLines().size(), 1u);
  // The browser's cgi_mode 8 goes to the server as 118, and open_item goes as dir.
  EXPECT_EQ(FakeSharedServer::parameter(server.requestLines()[0], "cgi_mode"), "118");
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(server.requestLines()[0], "dir")), "\\\\srv");

  // Markup in the server's tree: elements and attributes that are no part
  // of a tree are gone, texts escaped, the folder still listed.
  server.answerWith("tree", "tree-script.xml");
  // The second call must fetch again: a page that answered from its kept copy would not show the
  // new fixture.
  doc = tree();
  EXPECT_EQ(doc.find("<script"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("onclick"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("<img"), std::string::npos) << doc;
  // The escaped text must be there: the three absence checks above would also pass on an empty
  // tree.
  EXPECT_NE(doc.find("text=\"&lt;img src=x onerror=document.title=1&gt;\""), std::string::npos) << doc;
}

TEST_F(SharedTree, AnswerWordsOfATreeThatCannotBeHad) {
  // The clock runs fast so that the client's wait on the closed port runs out at once.
  SyClockSpeedScope fast(1000);
  {
    FakeSharedServer server(fixtures());
    // Only F1 is written here. This case has to come first, because pointAt in the later blocks
    // sets F2 for the rest of the test.
    setText(kSS, "F1", server.address());
    EXPECT_EQ(tree(), "error01") << "no F2";
    EXPECT_TRUE(server.requestLines().empty());
  }
  {
    FakeSharedServer server(fixtures(), FakeSharedServer::CLOSED_PORT);
    pointAt(server);
    EXPECT_EQ(tree(), "error03");
  }
  {
    FakeSharedServer server(fixtures(), FakeSharedServer::BIG_ANSWER);
    pointAt(server);
    EXPECT_EQ(tree(), "error03") << "a cut answer is a failed fetch";
  }
  {
    FakeSharedServer server(fixtures(), FakeSharedServer::HTML_PAGE);
    pointAt(server);
    // This answer arrives whole but is no tree, so its word differs from error03, the word for a
    // failed fetch.
    EXPECT_EQ(tree(), "error02");
  }
}

// The access test refuses only an empty address; the write check grants
// only "WRITABLE" after the first tab, exactly.
TEST_F(SharedTree, AccessTestAndWriteCheck) {
  FakeSharedServer server(fixtures());
  pointAt(server);
  // The pages are driven directly here, not through handleRunRequest, so each needs bindServices,
  // then Init, and Exit at the end. Both use the same store and record.
  QCgi store;
  RequestRecord rec;
  char errbuf[PAGE_ERRBUF_SIZE] = "";
  LocalActionPage action;
  action.bindServices(services);
  ASSERT_EQ(action.Init(errbuf, &store, &rec, 0), 0);
  // The first two rows get their word from the address or the port alone, so they name no fixture.
  // In the last row check.txt gives error_result, though the write check further down accepts the
  // same answer.
  struct Case { const char* host; int port; const char* fixture; const char* word; } cases[] = {
      {"", server.port(), nullptr, "error_serverip"},
      {server.address(), 0, nullptr, "error_serverport"},
      {server.address(), server.port(), "access-admitted.txt", "success_Admitted"},
      {server.address(), server.port(), "access-denied.txt", "error_Deny"},
      {server.address(), server.port(), "check.txt", "error_result"},
  };
  for (const Case& k : cases) {
    if (k.fixture) server.answerWith("check", k.fixture);
    action.checkServerAccess(errbuf, k.host, k.port);
    // The comparison is exact, so each call has to replace the word left by the call before it.
    EXPECT_EQ(action.getPageText(), k.word) << k.host << " " << k.port;
  }
  // "1.2.3.4" is an address too (seven bytes): it is asked, not refused.
  FakeSharedServer closed(fixtures(), FakeSharedServer::CLOSED_PORT);
  action.checkServerAccess(errbuf, "1.2.3.4", closed.port());
  EXPECT_NE(action.getPageText(), "error_serverip");
  action.Exit(errbuf);

  SearchPage search;
  search.bindServices(services);
  ASSERT_EQ(search.Init(errbuf, &store, &rec, 0), 0);
  server.answerWith("check", "check.txt");
  // 0 means the server grants writing and -1 that it does not.
  EXPECT_EQ(search.checkServerWritable(), 0);
  server.answerWith("check", "check-line-end.txt");
  EXPECT_EQ(search.checkServerWritable(), -1);
  const std::vector<std::string> lines = server.requestLines();
  ASSERT_FALSE(lines.empty());
  // The access tests asked this same server, so only the last line is sure to be the write
  // check's. Its key begins with T0, "ticket".
  EXPECT_NE(lines.back().find("/run.check*?skey=ticket"), std::string::npos) << lines.back();
  search.Exit(errbuf);

  EXPECT_EQ(makeUploadLink(nullptr), "");
  // The link carries the path obscured, never as "/a". The returned buffer belongs to the caller,
  // so it is freed after its last use below.
  char* hex = ObscureText("/a");
  EXPECT_NE(makeUploadLink("/a").find(std::string("data-call=\"OpenItem_J\" data-arg1=\"5\" data-arg2=\"") + hex +
                                      "\" data-arg3=\"UPLOAD\""),
            std::string::npos);
  free(hex);
}

}  // namespace
