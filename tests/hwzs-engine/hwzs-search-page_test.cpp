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
#include <map>
#include <string>
#include <vector>

#include "indexer/hs-server.h"
#include "indexer/hwzi.h"
#include "server/tqvs-hwzs.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-host-fixture.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/xml-api.h"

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

// The same client with every call made at once: a page's calls as they went
// before they travelled together in batches.
class OneCallAtATime : public IndexClient {
 public:
  explicit OneCallAtATime(IndexClient& inner) : in_(inner) {}
  int createHandle(char* e, IndexHandle* h) override { return in_.createHandle(e, h); }
  int destroyHandle(char* e, IndexHandle h) override { return in_.destroyHandle(e, h); }
  int submitQuery(char* e, IndexHandle h, int v, int t, int first, int most, const std::string& where,
                  const std::string& order, IndexHits* hits) override {
    return in_.submitQuery(e, h, v, t, first, most, where, order, hits);
  }
  int submitQuery2(char* e, IndexHandle h, const IndexQuery2& q, IndexHits* hits) override {
    return in_.submitQuery2(e, h, q, hits);
  }
  int getByID(char* e, IndexHandle h, int v, int t, int32_t id, const std::string& f, ItemFieldValues* out) override {
    return in_.getByID(e, h, v, t, id, f, out);
  }
  int getByKey(char* e, IndexHandle h, int v, int t, const std::string& k, const std::string& f,
               ItemFieldValues* out) override {
    return in_.getByKey(e, h, v, t, k, f, out);
  }
  int getByIDs(char* e, IndexHandle h, int v, int t, const std::vector<int32_t>& ids, const std::string& f,
               std::vector<ItemRead>* out) override {
    return in_.getByIDs(e, h, v, t, ids, f, out);
  }
  int getFieldColumnByIDs(char* e, IndexHandle h, int v, int t, const std::vector<int32_t>& ids, const std::string& f,
                          std::vector<std::string>* out) override {
    return in_.getFieldColumnByIDs(e, h, v, t, ids, f, out);
  }
  int getItemCount(char* e, IndexHandle h, int v, int t, int32_t* n) override { return in_.getItemCount(e, h, v, t, n); }
  int setHighlightSchemeField(char* e, IndexHandle h, int t, const std::string& f, const std::vector<int32_t>& k) override {
    return in_.setHighlightSchemeField(e, h, t, f, k);
  }
  int setHighlightSchemeKeyword(char* e, IndexHandle h, int t, const std::string& w, const std::string& o,
                                const std::string& c) override {
    return in_.setHighlightSchemeKeyword(e, h, t, w, o, c);
  }
  int unsetHighlightScheme(char* e, IndexHandle h, int t) override { return in_.unsetHighlightScheme(e, h, t); }
  int saveItemAsFileByKey(char* e, IndexHandle h, int v, int t, const std::string& k, const std::string& p) override {
    return in_.saveItemAsFileByKey(e, h, v, t, k, p);
  }
  int countFieldValues(char* e, IndexHandle h, const IndexQuery2& q, const std::string& f, int prefix,
                       IndexGroups* out) override {
    return in_.countFieldValues(e, h, q, f, prefix, out);
  }
  int countFieldGroups(char* e, IndexHandle h, const IndexQuery2& q, const std::vector<IndexGroupField>& f,
                       std::vector<IndexGroups>* out) override {
    return in_.countFieldGroups(e, h, q, f, out);
  }
  int getStatus(char* e, IndexHandle h, const std::string& name, std::string* value) override {
    return in_.getStatus(e, h, name, value);
  }

 private:
  IndexClient& in_;
};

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

  // 고양이 (cat) in three files of a Korean-named folder, in UTF-8 and in
  // an HTML page, 자전거 (bicycle) beside it in one, 기차 (train) in
  // another; a fourth file without it. Indexed by the engine as its host
  // starts it; TQV-S's client finds its socket by the port setting.
  void indexTree() {
    file(kFolder + "/" + kCat + ".txt", kCat + " " + kBike + "\n");
    file(kFolder + "/b.txt", kTrain + " " + kCat + "\n");
    file("c.html", "<html><title>" + kCat + "</title><body><p>" + kCat + "</p></body></html>");
    file("d.txt", "\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80\n");  // 도서관
    setFileSource("TXT;HTML", "JPG");
    startAndScan();
    if (HasFatalFailure()) return;
    setNumber("I30", hsServerStats().port);
    char indexErr[INDEX_ERRBUF_SIZE] = "";
    ASSERT_EQ(hwzsIndex().initialize(indexErr, ""), 0) << indexErr;
  }
  const std::string kCat = "\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4";
  const std::string kBike = "\xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0";
  const std::string kTrain = "\xEA\xB8\xB0\xEC\xB0\xA8";
  const std::string kFolder = "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C";  // 보고서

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
  indexTree();
  if (HasFatalFailure()) return;
  FakeIndexClient fake;
  copyDocuments(fake);
  if (HasFatalFailure()) return;

  const std::string real = search(hwzsIndex(), cp(kCat.c_str()));
  const std::string expected = search(fake, cp(kCat.c_str()));
  EXPECT_EQ(sortedRows(real), sortedRows(expected));
  // What a person reads there: the three files, the word in bold in the
  // titles that hold it, the Korean folder in the page's code page, the
  // counts and both facets.
  EXPECT_EQ(real.rfind("cnt=3;disp=3;hq=" + cp(kCat.c_str()) + ";total=3;special=doc(0),", 0), 0u) << real;
  EXPECT_NE(real.find("etc=txt (2),html (1),;"), std::string::npos) << real;
  EXPECT_NE(real.find("[row]<b>" + cp(kCat.c_str()) + "</b>.txt|" + data() + "/" + cp(kFolder.c_str()) +
                      "/" + cp(kCat.c_str()) + ".txt|"),
            std::string::npos)
      << real;
  EXPECT_EQ(real.find("d.txt"), std::string::npos) << real;
}

// Another program's XML search over the real chain answers the same bytes
// whether TQV-S sends a page's calls in batches (its own client) or one at
// a time (the same client through OneCallAtATime): one-word Korean
// queries as the benchmark asks them, a page of one hit, every category,
// a word nobody holds and one excluded.
TEST_F(SearchOverTheEngine, XmlAnswersAreTheSameWhetherThePagesCallsTravelTogetherOrNot) {
  using pagetest::cp;
  indexTree();
  if (HasFatalFailure()) return;
  OneCallAtATime oneByOne(hwzsIndex());
  auto xrun = [](IndexClient& index, const std::map<std::string, std::string>& params) {
    pagetest::FakeConnection c;
    c.params = params;
    std::string query;
    for (const auto& [k, v] : params) query += (query.empty() ? "" : "&") + k + "=" + v;
    PageServices services;
    services.index = &index;
    handleXmlApiRequest(c, query.c_str(), services);
    return std::to_string(c.status) + "\n" + c.body;
  };
  const std::vector<std::map<std::string, std::string>> cases = {
      {{"search_category", "1"}, {"page_size", "20"}, {"search_query", cp(kCat.c_str())}},
      {{"search_category", "1"}, {"page_size", "20"}, {"search_query", cp(kBike.c_str())}},
      {{"search_category", "1"}, {"page_size", "1"}, {"search_query", cp(kCat.c_str())}},
      {{"search_category", "0"}, {"page_size", "20"}, {"search_query", cp(kCat.c_str())}},
      {{"search_category", "1"}, {"page_size", "20"}, {"search_query", cp(kCat.c_str())}, {"ignore_query", cp(kTrain.c_str())}},
      {{"search_category", "1"}, {"page_size", "20"}, {"search_query", "nobodyholdsthisword"}},
      {{"search_category", "1"}, {"page_size", "20"}, {"search_query", cp(kCat.c_str())}, {"extension", "txt"}},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string together = xrun(hwzsIndex(), cases[i]);
    const std::string alone = xrun(oneByOne, cases[i]);
    EXPECT_EQ(together, alone) << i;
    if (i == 0) {
      // Not two empty answers alike: three documents, their facets, the word in bold.
      EXPECT_EQ(together.rfind("200\n", 0), 0u) << together;
      size_t items = 0;
      for (size_t at = together.find("<DocItem>"); at != std::string::npos; at = together.find("<DocItem>", at + 1)) items++;
      EXPECT_EQ(items, 3u) << together;
      EXPECT_NE(together.find("<ExtFigure>"), std::string::npos) << together;
      EXPECT_NE(together.find("<DateFigure>"), std::string::npos) << together;
      EXPECT_NE(together.find("<b>"), std::string::npos) << together;
    }
  }
}

}  // namespace
