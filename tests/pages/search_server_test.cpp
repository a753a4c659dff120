// The shared server's half of the results page against the fake shared
// server on 127.0.0.2: the one request and its key, the rows and facets of
// its answer, every failure ending in the "no result" state, and hostile
// answer texts staying text.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "sys/sy-clock.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/server-key.h"

namespace {

using namespace pagetest;

const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";
const char kIndex[] = "SOFTWARE\\TQV\\Config\\Index";
const char kT0[] = "tick et&#1%41";

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

class SharedSearch : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates({}, {"error_message"}, {});
    for (const char* s : {"I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"}) setInt(kIndex, s, 1);
    setText(kSS, "T0", kT0);
    setText(kSS, "T1", "t1 one");
    setText(kSS, "U1", "user@x");
  }
  void pointAt(const FakeSharedServer& server) {
    setText(kSS, "F1", server.address());
    setInt(kSS, "F2", server.port());
  }
  std::string run(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    c.params["cgi_mode"] = "0";
    handleRunRequest(c, services);
    return c.body;
  }
  std::string search(const char* category, const char* target = "2", const char* query = "report") {
    return run({{"cgi_target", target}, {"ui_category", category}, {"ui_query", query}});
  }
  static std::string obscuredKey() {
    char key[1024];
    makeObscuredRequestKey(key);
    return key;
  }
};

// Done when 1 (page layer): one request with the search form's parameters
// and the whole key, the rows with their bold marks, a 64-bit size and the
// facets, and neither the ticket nor the obscured key in the page.
TEST_F(SharedSearch, DocumentSearchShowsTheServerRowsAndSendsOneRequest) {
  installTemplates();
  FakeSharedServer server(fixtures());
  pointAt(server);
  std::string page = search("1");
  for (const char* shown : {"annual <b>report</b>.hwp", "2.5GB", "hwp (1,234)", "doc (2)", "2008 (3)",
                            "tqv-result-jvn-doc", "1 - 3"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  EXPECT_EQ(page.find("tqv-no-shared"), std::string::npos);
  std::vector<std::string> lines = server.requestLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_EQ(line.rfind("GET /run.run*?http_method=POST&ui_category=1&search_category=1&ui_query=report&", 0), 0u)
      << line;
  EXPECT_EQ(FakeSharedServer::parameter(line, "cgi_mode"), "0");
  EXPECT_EQ(FakeSharedServer::parameter(line, "page_size"), "10") << line;
  char machine[16];
  getMachineId(machine);
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(line, "skey")),
            std::string(kT0) + machine + "t1 one" + "user@x")
      << "every part encoded, so the decoded key is the very bytes: " << line;
  EXPECT_EQ(page.find("tick"), std::string::npos);
  EXPECT_EQ(page.find(obscuredKey()), std::string::npos);
  EXPECT_FALSE(obscuredKey().empty());
}

// The other categories and the overview render from their fixtures.
TEST_F(SharedSearch, EveryCategoryAndTheOverviewRender) {
  installTemplates();
  FakeSharedServer server(fixtures());
  pointAt(server);
  struct Case { const char* category; std::vector<std::string> shown; } cases[] = {
      {"2", {"the report", "lee@example.com", "a.hwp, b.doc", "(\xC1\xA6\xB8\xF1\xBE\xF8\xC0\xBD)",
             "tqv-mail-counts\">"}},
      {"4", {"tqv-result-jvn-image"}},
      {"5", {"tqv-result-jvn-music"}},
      {"6", {"tqv-result-jvn-video"}},
      {"8", {"annual <b>report</b>.hwp", "hwp (1,234)", "tqv-result-jvn-etc"}},
      {"0", {"tqv-result-jvn-doc", "tqv-result-jvn-etc", "tqv-total-count"}},
  };
  for (const Case& k : cases) {
    std::string page = search(k.category);
    EXPECT_EQ(page.find("tqv-no-shared"), std::string::npos) << k.category << page;
    EXPECT_EQ(page.find("error:"), std::string::npos) << k.category << page;
    for (const std::string& s : k.shown) EXPECT_NE(page.find(s), std::string::npos) << k.category << ": " << s;
  }
  EXPECT_EQ(server.requestLines().size(), 6u);
  EXPECT_EQ(FakeSharedServer::parameter(server.requestLines().back(), "page_size"), "6")
      << "the overview asks for its picture rows";
}

// Done when 2: every failure renders the category's template in its "no
// result" state, with the folder and access markers as the server said.
TEST_F(SharedSearch, FailuresRenderTheNoResultState) {
  writeFile("html/jvn_search_doc.html",
            "doc:cnt=<%= @result_jvn_doc_cnt %>;folder=<%= @result_folder %>;access=<%= @result_access %>;"
            "disp=<%= @disp_jvn_doc_cnt %>;ip=<%= encodeHtml(@server_ip) %>;port=<%= @server_port %>;");
  struct Case {
    FakeSharedServer::Mode mode;
    const char* fixture;  // for search-1, or null
    const char* expected;
    size_t requests;
  } cases[] = {
      {FakeSharedServer::CLOSED_PORT, nullptr, "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;", 0},
      {FakeSharedServer::STALL, nullptr, "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;", 0},
      {FakeSharedServer::BIG_ANSWER, nullptr, "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;", 1},
      {FakeSharedServer::HTML_PAGE, nullptr, "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;", 1},
      {FakeSharedServer::NORMAL, "denied-folder.xml", "doc:cnt=-100;folder=-100;access=1;disp=0;ip=;port=-1;", 1},
      {FakeSharedServer::NORMAL, "denied-access.xml", "doc:cnt=-100;folder=1;access=-100;disp=0;ip=;port=-1;", 1},
      {FakeSharedServer::NORMAL, "denied-message.xml", "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;", 1},
  };
  for (const Case& k : cases) {
    FakeSharedServer server(fixtures(), k.mode, 5, 20000);
    if (k.fixture) server.answerWith("search-1", k.fixture);
    pointAt(server);
    const bool waits = k.mode == FakeSharedServer::CLOSED_PORT || k.mode == FakeSharedServer::STALL;
    // Only the cases that wait run on the fast clock, so that the client's
    // waits run out at once; the others are answered at once and count
    // their requests, which a wait cut short by a loaded machine would not
    // let them.
    std::unique_ptr<SyClockSpeedScope> fast(waits ? new SyClockSpeedScope(1000) : nullptr);
    EXPECT_EQ(search("1"), k.expected) << k.mode << " " << (k.fixture ? k.fixture : "");
    if (!waits) {
      EXPECT_EQ(server.requestLines().size(), k.requests) << k.mode;
    }
  }
  // No F1: no request at all.
  FakeSharedServer server(fixtures());
  setText(kSS, "F1", "");
  setInt(kSS, "F2", server.port());
  EXPECT_EQ(search("1"), "doc:cnt=-100;folder=1;access=1;disp=0;ip=;port=-1;");
  EXPECT_TRUE(server.requestLines().empty());
}

// With logging on, a closed port and a stall each leave one line.
TEST_F(SharedSearch, FailedFetchesAreLoggedOnce) {
  writeFile("html/jvn_search_doc.html", "doc");
  setInt("SOFTWARE\\TQV\\Config\\Etc", "E2", 1);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir((root + "/html").c_str()), 0);  // the log goes under app_path all the same
  SyClockSpeedScope fast(1000);
  for (FakeSharedServer::Mode mode : {FakeSharedServer::CLOSED_PORT, FakeSharedServer::STALL}) {
    FakeSharedServer server(fixtures(), mode, 5, 20000);
    pointAt(server);
    EXPECT_EQ(search("1"), "doc");
  }
  ASSERT_EQ(chdir(previous), 0);
  std::ifstream in(root + "/temp/tqv.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t count = 0;
  for (size_t at = text.find("Request Fail.. ("); at != std::string::npos; at = text.find("Request Fail.. (", at + 1))
    count++;
  EXPECT_EQ(count, 2u) << text;
}

// cgi_target 0: the local results beside the shared "no result" state.
TEST_F(SharedSearch, CombinedPageShowsLocalRowsBesideNoSharedResult) {
  installTemplates();
  index.addRecord({0, 0, 1, {{"KEY", "/d/report.doc"}, {"TITLE", "report"}, {"EXT", "DOC"}, {"EXT_INT", "DOC"}}});
  FakeSharedServer server(fixtures(), FakeSharedServer::CLOSED_PORT);
  pointAt(server);
  setText("SOFTWARE\\TQV\\Config\\View", "V4", "1;");
  std::string page = search("0", "0");
  EXPECT_NE(page.find("tqv-cat-doc"), std::string::npos) << page;
  EXPECT_NE(page.find("tqv-no-shared"), std::string::npos) << page;
}

// The combined overview clears the extra menu's categories for the shared
// half too: a local category named there keeps the rows its list found.
TEST_F(SharedSearch, CombinedOverviewKeepsTheLocalRowsOfTheExtraMenu) {
  installTemplates();
  index.addRecord({0, 0, 1, {{"KEY", "/d/report.doc"}, {"TITLE", "report"}, {"EXT", "DOC"}, {"EXT_INT", "DOC"}}});
  FakeSharedServer server(fixtures());
  pointAt(server);
  setText("SOFTWARE\\TQV\\Config\\View", "V4", "1;");
  setText("SOFTWARE\\TQV\\Config\\View", "V5", "1;");
  testing::internal::CaptureStderr();
  std::string page = search("0", "0");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(page.find("tqv-result-jvn-doc"), std::string::npos) << page;
  EXPECT_NE(page.find("report</b></a>"), std::string::npos) << page;
  EXPECT_EQ(log.find("QCgi::declareArray"), std::string::npos) << log;
}

// Done when 3: markup in the server's texts is shown as text.
TEST_F(SharedSearch, HostileAnswerTextsStayText) {
  installTemplates();
  FakeSharedServer server(fixtures());
  pointAt(server);
  for (const char* category : {"1", "2", "4", "5", "6", "8"}) {
    server.answerWith(std::string("search-") + category, std::string("inject-") + category + ".xml");
    std::string page = search(category);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << category << page;
    EXPECT_NE(page.find("&lt;img src=x onerror="), std::string::npos) << category << page;
  }
}

// The html cells of the server's rows (html-src/html-cells.txt), which the
// templates write without a filter, are escaped by the page: written raw,
// no payload of the answer becomes markup.
TEST_F(SharedSearch, HtmlCellsOfTheServerRowsAreEscaped) {
  const struct {
    const char* category;
    const char* word;
    std::vector<int> columns;
  } cases[] = {
      {"1", "doc", {1, 3}},           {"8", "etc", {1, 3}},
      {"4", "image", {2, 22}},        {"5", "music", {2, 18, 19}},
      {"6", "video", {2, 19, 20}},    {"2", "mail", {2, 3, 10, 11, 12, 13, 21}},
  };
  FakeSharedServer server(fixtures());
  pointAt(server);
  for (const auto& c : cases) {
    std::string cells;
    for (int col : c.columns)
      cells += "[<%= @result_item_jvn_" + std::string(c.word) + "[i][" + std::to_string(col) + "] %>]";
    writeFile(std::string("html/jvn_search_") + c.word + ".html",
              "<% i = 0; while (i < @disp_jvn_" + std::string(c.word) + "_cnt) %>" + cells + "<% i++; end %>");
    server.answerWith(std::string("search-") + c.category, std::string("inject-") + c.category + ".xml");
    std::string page = search(c.category);
    EXPECT_NE(page.find("PWNED"), std::string::npos) << c.word << ": the rows are there";
    for (const char* markup : {"<img", "<script", "</script"})
      EXPECT_EQ(page.find(markup), std::string::npos) << c.word << " holds " << markup << ": " << page;
  }
}

// A long Korean query reaches the server whole; past the cap, no request.
TEST_F(SharedSearch, LongQueriesGoWholeOrNotAtAll) {
  writeFile("html/jvn_search_doc.html", "doc:cnt=<%= @result_jvn_doc_cnt %>;");
  FakeSharedServer server(fixtures());
  pointAt(server);
  std::string korean;
  while (korean.size() < 3000) korean += "\xC7\xD1";
  EXPECT_EQ(run({{"cgi_target", "2"}, {"ui_category", "1"}, {"ui_query", korean}, {"search_query", korean}}),
            "doc:cnt=3;");
  ASSERT_EQ(server.requestLines().size(), 1u);
  const std::string line = server.requestLines()[0];
  EXPECT_EQ(FakeSharedServer::decode(FakeSharedServer::parameter(line, "ui_query")), korean);
  EXPECT_NE(line.find("&skey=tick+et%26%231%2541"), std::string::npos) << "the key arrives whole";
  std::string huge(12000, '\xC7');
  EXPECT_EQ(run({{"cgi_target", "2"}, {"ui_category", "1"}, {"ui_query", huge}, {"search_query", huge},
                 {"highlight_query", huge}}),
            "doc:cnt=-100;");
  EXPECT_EQ(server.requestLines().size(), 1u) << "past the cap nothing is sent";
}

}  // namespace

namespace {

using namespace pagetest;

// Lists the answer holds only in part: fewer than five extension rows give
// empty cells, no type rows give "XX", and the overview adds up the
// categories' own totals.
TEST_F(SharedSearch, MissingRowsAreNeverRead) {
  writeFile("html/jvn_search_doc.html",
            "ext=<% i = 0; while (i < @special_ext_cnt) %>[<%= encodeHtml(@special_ext[i][1]) %>]<% i++; end %>;"
            "etc=<%= @etc_ext_cnt %>;");
  writeFile("html/jvn_search_mail.html",
            "only=<%= encodeHtml(@result_jvn_only_mail_cnt) %>;attach=<%= encodeHtml(@result_jvn_attach_cnt) %>;"
            "rows=<% i = 0; while (i < @disp_jvn_mail_cnt) %>[<%= encodeHtml(@result_item_jvn_mail[i][6]) %>]"
            "<% i++; end %>;");
  writeFile("html/jvn_search_total.html",
            "total=<%= @result_total_jvn_cnt %>;doc=<%= @disp_jvn_doc_cnt %>;image=<%= @disp_jvn_image_cnt %>;");
  FakeSharedServer server(fixtures());
  pointAt(server);
  EXPECT_EQ(search("1"), "ext=[hwp(1,234)][doc(2)][][][];etc=0;");
  EXPECT_EQ(search("2"), "only=2;attach=1;rows=[0][1][0];") << "mail, its attachment, then the next mail";
  server.answerWith("search-2", "mail-no-types.xml");
  EXPECT_EQ(search("2"), "only=XX;attach=XX;rows=[0][1][0];");
  EXPECT_EQ(search("0"), "total=10;doc=3;image=1;") << "the six categories' own totals";
}

}  // namespace
