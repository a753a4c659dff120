// The shared server's pages for one item against the fake shared server on
// 127.0.0.2, with what their first tests do not send: hostile duplicate
// texts through the product's template, a good answer past the reading
// limit, mail duplicates, a category without duplicates, and the preview's
// words at and past the URL cap.
#include <filesystem>
#include <fstream>

#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "tests/pages/whole-file.h"
#include "webserver/pages/page-entry.h"

namespace {

using namespace pagetest;

const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";
const char kT0[] = "ticket-of-kim";

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

class SharedItemAnswers : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    setText(kSS, "T0", kT0);
    writeFile("html/tqv_pre_n_dup_err.html", "err");
  }
  void pointAt(const FakeSharedServer& server) {
    setText(kSS, "F1", server.address());
    setInt(kSS, "F2", server.port());
  }
  std::string run(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    handleRunRequest(c, services);
    return c.body;
  }
  std::string dup(const char* id, const char* category) {
    return run({{"cgi_mode", "10"}, {"cgi_target", "2"}, {"preview_id", id}, {"open_item", category}});
  }
};

// Done when 3 (duplicates): markup in the server's texts stays text in the
// product's template; only the server's bold marks become bold.
TEST_F(SharedItemAnswers, HostileDuplicateTextsStayText) {
  installTemplates();
  FakeSharedServer server(fixtures());
  pointAt(server);
  server.answerWith("dup", "dup-inject.xml");
  std::string page = dup("42", "1");
  EXPECT_NE(page.find("dup-result"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img src=x"), std::string::npos) << page;
  EXPECT_NE(page.find("<b>k</b>&lt;img src=x onerror="), std::string::npos) << page;
  EXPECT_NE(page.find("<b>x</b>&lt;img src=x onerror="), std::string::npos) << page;
  EXPECT_EQ(page.find("ticket-of-kim"), std::string::npos);
}

// A good answer (this handler's success code 1) past the reading limit: its
// first part is no answer. Mail rows mark attachments and keep 64-bit sizes.
TEST_F(SharedItemAnswers, CutDuplicateAnswerFailsAndMailRowsShowTheirSizes) {
  writeFile("html/jvn_dup_search.html",
            "dup:<%= encodeHtml(@title) %>;<%= encodeHtml(@result_cnt) %>;"
            "<% i = 0; while (i < @disp_cnt) %>[<% c = 0; while (c < 10) %>"
            "<%= encodeHtml(@result_item[i][c]) %>|<% c++; end %>]<% i++; end %>;");
  const std::string dir = root + "/fx";
  std::filesystem::create_directories(dir);
  std::string big = wholeFile(fixtures() + "/dup.xml");
  big.insert(big.find("</DocResult>"), "<!--" + std::string(600 * 1024, 'x') + "-->");
  std::ofstream(dir + "/dup.xml", std::ios::binary) << big;
  std::filesystem::copy_file(fixtures() + "/dup-mail.xml", dir + "/dup-mail.xml");
  FakeSharedServer server(dir);
  pointAt(server);
  EXPECT_EQ(dup("42", "1"), "err");
  server.answerWith("dup", "dup-mail.xml");
  std::string page = dup("8", "2");
  EXPECT_EQ(page.rfind("dup:plan again;1;[7|plan|", 0), 0u) << page;
  EXPECT_NE(page.find("|2.8GB|"), std::string::npos) << page;
  EXPECT_NE(page.find("|a|"), std::string::npos) << page;
  EXPECT_EQ(server.requestLines().size(), 2u);
}

// A category the server keeps no duplicates for (web pages, messages): the
// server is asked all the same and the page renders with no rows.
TEST_F(SharedItemAnswers, CategoryWithoutDuplicatesRendersAnEmptyList) {
  installTemplates();
  FakeSharedServer server(fixtures());
  pointAt(server);
  for (const char* category : {"3", "7"}) {
    std::string page = dup("42", category);
    EXPECT_NE(page.find("dup-result"), std::string::npos) << category << page;
    EXPECT_NE(page.find("id=\"dup-count\">0<"), std::string::npos) << category << page;
  }
  EXPECT_EQ(server.requestLines().size(), 2u);
}

// The remote preview's words: a 3,000-byte Korean text reaches the server
// whole; one whose URL would pass the cap sends nothing and fails.
TEST_F(SharedItemAnswers, PreviewWordsGoWholeOrNotAtAll) {
  writeFile("html/tqv_preview_doc.html", "doc");
  FakeSharedServer server(fixtures());
  pointAt(server);
  auto preview = [&](const std::string& words) {
    return run({{"cgi_mode", "4"}, {"cgi_target", "2"}, {"preview_type", "1"}, {"preview_id", "77"},
                {"highlight_query", words}});
  };
  std::string korean;
  while (korean.size() < 3000) korean += "\xB1\xB8";  // one two-byte syllable
  EXPECT_EQ(preview(korean), "doc");
  ASSERT_EQ(server.requestLines().size(), 1u);
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(server.requestLines()[0], "highlight_query")),
            korean);
  EXPECT_FALSE(FakeSharedServer::parameter(server.requestLines()[0], "e_skey").empty());
  EXPECT_EQ(preview(std::string(30000, '\xB1')), "err");
  EXPECT_EQ(server.requestLines().size(), 1u) << "no request past the cap";
}

}  // namespace
