// The results page over the real chain: a folder indexed by the indexing
// engine as its host starts it (settings in the registry, a full scan by
// the real pipeline, the socket server on a free port), then a document
// search through TQV-S's client (hwzs over the socket) shows the same rows,
// counts and facets as the same search over the fake index holding the
// records the engine stored. The fake is the pages' reference: what the
// page shows over it is what the page tests check a person sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/hs-server.h"
#include "indexer/hwzi.h"
#include "server/tqvs-hwzs.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-host-fixture.h"
#include "tests/pages/page-fixture.h"

namespace {

// The doc list's counters and every cell a person reads of each row
// (title, path, summary, date, size, folder, extension, the obscured key),
// one row a line, and the facets.
const char kDocDump[] =
    "cnt=<%= @result_doc_cnt %>;disp=<%= @disp_doc_cnt %>;hq=<%= encodeHtml(@highlight_query) %>;"
    "total=<%= encodeHtml(@total_count) %>;"
    "special=<% i = 0; while (i < @special_ext_cnt) %><%= encodeHtml(@special_ext[i][1]) %>,<% i++; end %>;"
    "etc=<% i = 0; while (i < @etc_ext_cnt) %><%= encodeHtml(@etc_ext[i][1]) %>,<% i++; end %>;"
    "years=<% i = 0; while (i < @date_item_cnt) %><%= @date_item[i][0] %>:<%= @date_item[i][1] %>,"
    "<% i++; end %>;"
    "<% i = 0; while (i < @disp_doc_cnt) %>[row]"
    "<%= encodeHtml(@result_item_doc[i][1]) %>|<%= encodeHtml(@result_item_doc[i][2]) %>|"
    "<%= encodeHtml(@result_item_doc[i][3]) %>|<%= encodeHtml(@result_item_doc[i][4]) %>|"
    "<%= encodeHtml(@result_item_doc[i][5]) %>|<%= encodeHtml(@result_item_doc[i][6]) %>|"
    "<%= encodeHtml(@result_item_doc[i][7]) %>|<%= encodeHtml(@result_item_doc[i][10]) %>"
    "<% i++; end %>";

class SearchOverTheEngine : public ixtest::HostTree {
 public:
  void SetUp() override {
    ixtest::HostTree::SetUp();
    if (HasFatalFailure()) return;
    setNumber("I32", 1);  // the document list of the page
    setText("app_path", root_, "SOFTWARE\\TQV");
    ixtest::makeDirs(root_ + "/html/Ext");
    ixtest::writeWhole(root_ + "/html/tqv_err.html", "error:<%= encodeHtml(@error_message) %>");
    ixtest::writeWhole(root_ + "/html/tqv_search_doc.html", kDocDump);
    // The pipeline's waits (the start of a pass among them) on a fast clock.
    sy_clock_set_speed(100);
  }
  void TearDown() override {
    char err[INDEX_ERRBUF_SIZE] = "";
    hwzsIndex().finalize(err);
    sy_clock_set_speed(1);
    ixtest::HostTree::TearDown();
  }

  // Every record of DOC as the engine stored it, for the fake.
  void copyDocuments(FakeIndexClient& fake) {
    char err[HWZI_ERRBUF_SIZE] = "";
    int ids[64] = {}, filled = 0, total = 0;
    unsigned ranks[64] = {};
    ASSERT_EQ(HWZI_SubmitQuery(err, handle_, 0, 0, ids, ranks, &filled, &total, nullptr, 0, 0, 64, "", ""), 0)
        << err;
    // The extension code is read as a column, as the facet reads it (its
    // four characters rather than the stored number).
    char* codes[64] = {};
    ASSERT_EQ(HWZI_GetFieldColumnByIDs(err, handle_, 0, 0, filled, ids, "EXT_INT", codes), 0) << err;
    std::vector<std::string> extInt(codes, codes + filled);
    const char* names[] = {"KEY", "TITLE", "TIME", "SIZE", "EXT", "BODY", "LABEL", "SHARED"};
    for (int i = 0; i < filled; i++) {
      char* v[8] = {};
      int l[8] = {};
      ASSERT_EQ(HWZI_GetByID(err, handle_, 0, 0, ids[i], "KEY TITLE TIME SIZE EXT BODY LABEL SHARED", v, l), 0)
          << err;
      FakeIndexRecord r{0, 0, ids[i], {{"EXT_INT", extInt[static_cast<size_t>(i)]}}};
      for (int f = 0; f < 8; f++) r.fields[names[f]] = std::string(v[f], static_cast<size_t>(l[f]));
      fake.addRecord(r);
    }
  }
  std::string search(IndexClient& index, const std::string& words) {
    pagetest::FakeConnection c;
    c.params = {{"cgi_mode", "0"}, {"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", words}};
    PageServices services;
    services.index = &index;
    handleRunRequest(c, services);
    return c.body;
  }
  // The page with its rows in a fixed order: the engine ranks, the fake
  // keeps the order records came in.
  static std::string sortedRows(const std::string& page) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = page.find("[row]", at)) != std::string::npos; at = next + 5)
      parts.push_back(page.substr(at, next - at));
    parts.push_back(page.substr(at));
    std::sort(parts.begin() + 1, parts.end());
    std::string out;
    for (const std::string& p : parts) out += p + "[row]";
    return out;
  }
};

TEST_F(SearchOverTheEngine, ADocumentSearchShowsTheRowsOfTheFakeIndex) {
  using pagetest::cp;
  // 고양이 (cat) in three files of a Korean-named folder, in UTF-8 and in
  // an HTML page; a fourth file without it.
  const std::string cat = "\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4";
  const std::string folder = "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C";  // 보고서
  file(folder + "/" + cat + ".txt", cat + " \xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0\n");   // 자전거
  file(folder + "/b.txt", "\xEA\xB8\xB0\xEC\xB0\xA8 " + cat + "\n");                      // 기차
  file("c.html", "<html><title>" + cat + "</title><body><p>" + cat + "</p></body></html>");
  file("d.txt", "\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80\n");                                 // 도서관
  setFileSource("TXT;HTML", "JPG");

  startAndScan();
  if (HasFatalFailure()) return;

  // TQV-S finds the server by the port setting.
  setNumber("I30", hsServerStats().port);
  char indexErr[INDEX_ERRBUF_SIZE] = "";
  ASSERT_EQ(hwzsIndex().initialize(indexErr, ""), 0) << indexErr;
  FakeIndexClient fake;
  copyDocuments(fake);
  if (HasFatalFailure()) return;

  const std::string real = search(hwzsIndex(), cp(cat.c_str()));
  const std::string expected = search(fake, cp(cat.c_str()));
  EXPECT_EQ(sortedRows(real), sortedRows(expected));
  // What a person reads there: the three files, the word in bold in the
  // titles that hold it, the Korean folder in the page's code page, the
  // counts and both facets.
  EXPECT_EQ(real.rfind("cnt=3;disp=3;hq=" + cp(cat.c_str()) + ";total=3;special=doc(0),", 0), 0u) << real;
  EXPECT_NE(real.find("etc=txt (2),html (1),;"), std::string::npos) << real;
  EXPECT_NE(real.find("[row]<b>" + cp(cat.c_str()) + "</b>.txt|" + data() + "/" + cp(folder.c_str()) +
                      "/" + cp(cat.c_str()) + ".txt|"),
            std::string::npos)
      << real;
  EXPECT_EQ(real.find("d.txt"), std::string::npos) << real;
}

}  // namespace
