// The search results page over the fake index: the local lists' rows,
// paging and totals, the overview in menu order, the switches, and the bad
// requests that must end on the error template.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-entry.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

const char kView[] = "SOFTWARE\\TQV\\Config\\View";
const char kIndex[] = "SOFTWARE\\TQV\\Config\\Index";

// A template that writes a list's counters and, per filled row, the cells
// named (each encoded, as the product's templates write text cells).
std::string listDump(const std::string& w, const std::vector<int>& cols) {
  std::string t = "cnt=<%= @result_" + w + "_cnt %>;str=<%= encodeHtml(@result_" + w +
                  "_str_cnt) %>;disp=<%= @disp_" + w + "_cnt %>;start=<%= encodeHtml(@result_start_disp) %>;"
                  "end=<%= encodeHtml(@result_end_disp) %>;preview=<%= @preview_type_" + w +
                  " %>;page=<%= @page_size %>;hq=<%= encodeHtml(@highlight_query) %>;rows=";
  t += "<% i = 0; while (i < @disp_" + w + "_cnt) %>[";
  for (int c : cols) t += "<%= encodeHtml(@result_item_" + w + "[i][" + std::to_string(c) + "]) %>|";
  t += "]<% i++; end %>;";
  return t;
}

class Search : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates({}, {"error_message"}, {});
    for (const char* s : {"I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"})
      setInt(kIndex, s, 1);
  }
  std::string run(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    c.params["cgi_mode"] = "0";
    handleRunRequest(c, services);
    return c.body;
  }
  void addDoc(int32_t id, const std::string& title, const std::string& key, const std::string& size,
              const std::string& time = "20070627143500") {
    index.addRecord({0, 0, id, {{"KEY", key}, {"TITLE", title}, {"BODY", "body of " + title},
                                {"TIME", time}, {"SIZE", size}, {"EXT", "DOC"}, {"EXT_INT", "DOC"}}});
  }
};

std::string hex(const std::string& t) {
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

TEST_F(Search, DocumentPagesCountFromTheirOffset) {
  writeFile("html/tqv_search_doc.html", listDump("doc", {1, 5, 6, 10}));
  const std::string folder = "/home/kim/\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C";  // UTF-8 "보고서"
  for (int i = 1; i <= 12; i++)
    addDoc(i, "report " + std::to_string(i), folder + "/r" + std::to_string(i) + ".doc", "3221225472");
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"},
                          {"cur_page_num", "2"}});
  EXPECT_NE(page.find("cnt=12;str=12;disp=2;start=11;end=12;preview=1;page=10;hq=report;"),
            std::string::npos) << page;
  // Title in bold, the 3 GiB size, the folder in the page code page, the
  // raw path obscured for actions.
  EXPECT_NE(page.find("[<b>report</b> 11|3.0GB|/home/kim/" + cp("보고서") + "|" +
                      hex(folder + "/r11.doc") + "|]"),
            std::string::npos) << page;
}

// A folder name with a character that CP949 lacks: the page shows it as a
// numeric reference (once, not escaped again), the tooltip too, and the
// action key keeps the raw bytes.
TEST_F(Search, FolderCharactersWithoutACodePageFormShowAsReferences) {
  writeFile("html/tqv_search_doc.html", listDump("doc", {6, 10, 11}));
  const std::string folder = "/home/kim/\xE2\x98\x83 \xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C/"
                             "abcdefghijklmnopqrstuvwxyz";  // "☃ 보고서"
  addDoc(1, "report", folder + "/r.doc", "1");
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"}});
  const std::string shown = "/home/kim/&#9731; " + cp("보고서") + "/abcdefghijklmnopqrstuvwxyz";
  EXPECT_NE(page.find("[/hom...abcdefghijklmnopqrstuvwxyz|" + hex(folder + "/r.doc") + "|" +
                      shown + "|]"),
            std::string::npos) << page;
  EXPECT_EQ(page.find("TQVNR"), std::string::npos) << page;
}

TEST_F(Search, BadRequestsEndOnTheErrorTemplate) {
  writeFile("html/tqv_search_doc.html", listDump("doc", {1}));
  addDoc(1, "report", "/d/a.doc", "10");
  struct Case {
    std::map<std::string, std::string> params;
    std::string want;
  } cases[] = {
      {{{"cgi_target", "3"}, {"ui_category", "1"}}, "error:error_message=invalid target.\n;"},
      {{{"cgi_target", "1"}, {"ui_category", "99"}}, "error:error_message=invalid category.\n;"},
      {{{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"},
        {"cur_page_num", "2147483647"}},
       "cnt=1;str=1;disp=0;"},
      {{{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"}, {"cur_page_num", "0"}},
       "start=1;end=1;"},
  };
  for (const Case& k : cases) {
    std::string page = run(k.params);
    EXPECT_NE(page.find(k.want), std::string::npos) << page;
  }
  index.failCall("submitQuery2", "index is gone (C1234)");
  EXPECT_EQ(run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"}})
                .rfind("error:error_message=index is gone (C1234);", 0),
            0u);
}

// A search declares each of its arrays once: a second declaration is a
// line in the launcher's log (the server's standard error) for every
// search, and a sign that one part of the page undid another's work. The
// extra menu may name categories of the main menu, or one twice: those
// keep their list's values, and the overview still shows its document.
TEST_F(Search, EverySearchDeclaresEachArrayOnce) {
  installTemplates();
  addDoc(1, "report", "/d/a.doc", "10");
  for (const char* extra : {"", "1;4;", "7;7;9;"}) {
    setText(kView, "V5", extra);
    for (const char* target : {"1", "0"}) {
      for (const char* category : {"0", "1", "2", "3", "4", "5", "6", "7", "8"}) {
        testing::internal::CaptureStderr();
        std::string page = run({{"cgi_target", target}, {"ui_category", category}, {"ui_query", "report"}});
        std::string log = testing::internal::GetCapturedStderr();
        const std::string where = std::string("V5 ") + extra + " target " + target + " category " + category;
        EXPECT_EQ(log.find("QCgi::declareArray"), std::string::npos) << where << ": " << log;
        // (The combined page is the overview's: it renders for category 0.)
        if (target[0] == '1' || category[0] == '0') {
          EXPECT_EQ(page.find("runscript failed"), std::string::npos) << where << page;
        }
        if (category[0] == '0' || (category[0] == '1' && target[0] == '1')) {
          EXPECT_NE(page.find("report</b></a>"), std::string::npos) << where << page;
        }
      }
    }
  }
}

TEST_F(Search, OverviewRunsEachMenuCategoryOnce) {
  const std::string total =
            "total=<%= @result_total_tqv_cnt %>;str=<%= encodeHtml(@result_total_str_tqv_cnt) %>;"
            "doc=<%= @result_doc_cnt %>;disp=<%= @disp_file_cnt %>,"
            "<%= @disp_images_cnt %>,<%= @disp_multimedia_cnt %>;";
  for (int i = 1; i <= 3; i++) addDoc(i, "plan", "/d/p" + std::to_string(i) + ".doc", "1");
  for (int i = 1; i <= 2; i++)
    index.addRecord({0, 1, i, {{"KEY", "/d/x.zip"}, {"TITLE", "plan zip"}, {"EXT", "ZIP"}}});
  struct Case {
    const char* v4;
    const char* v5;
    int v2;
    std::string want;
    int searches;
  } cases[] = {
      {"9;0;x;1;1;", "", 0, "total=3;str=3;doc=3;disp=5,6,5;", 1},
      {"8;1;", "7;", 2, "total=5;str=5;doc=3;disp=5,8,5;msgcleared", 2},
  };
  for (const Case& k : cases) {
    // The extra menu's variables exist only when it names categories.
    writeFile("html/tqv_search_total.html",
              total + (*k.v5 ? "<% if (@preview_type_msg == 0) %>msgcleared<% endif %>" : ""));
    setText(kView, "V4", k.v4);
    setText(kView, "V5", k.v5);
    setInt(kView, "V2", k.v2);
    int before = index.callCount("submitQuery2");
    std::string page = run({{"cgi_target", "1"}, {"ui_category", "0"}, {"ui_query", "plan"}});
    EXPECT_EQ(page, k.want) << k.v4;
    EXPECT_EQ(index.callCount("submitQuery2") - before, k.searches) << k.v4;
  }
}

TEST_F(Search, SwitchedOffListsSearchNothing) {
  writeFile("html/tqv_search_image.html", listDump("image", {1}));
  index.addRecord({0, 2, 1, {{"KEY", "/p/a.jpg"}, {"TITLE", "cat"}, {"FILE_TYPE", "1"}}});
  setInt(kIndex, "I33", 0);
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "4"}, {"ui_query", "cat"}});
  EXPECT_EQ(page, "cnt=0;str=0;disp=0;start=0;end=0;preview=-1;page=0;hq=;rows=;");
  EXPECT_EQ(index.callCount("submitQuery2"), 0);
  setInt(kIndex, "I33", 1);
  setInt(kIndex, "I1", 2);  // only 1 is on
  EXPECT_EQ(run({{"cgi_target", "1"}, {"ui_category", "4"}, {"ui_query", "cat"}}), page);
}

// Each list that is off writes the same empty facet arrays; the page log
// (Config\Etc E2) gets no refused second declaration from them, on the
// overview nor on a single category whose facets are filled.
TEST_F(Search, ListsSwitchedOffLogNoDuplicateArrays) {
  writeFile("html/tqv_search_total.html", "total=<%= @result_total_tqv_cnt %>;");
  writeFile("html/tqv_search_doc.html", listDump("doc", {1}));
  addDoc(1, "plan", "/d/p1.doc", "1");
  for (const char* off : {"I3", "I4", "I33", "I34"}) setInt(kIndex, off, 0);
  setInt("SOFTWARE\\TQV\\Config\\Etc", "E2", 1);
  std::string was = std::filesystem::current_path();
  std::filesystem::current_path(root + "/html");  // the log goes under app_path all the same
  EXPECT_EQ(run({{"cgi_target", "1"}, {"ui_category", "0"}, {"ui_query", "plan"}}), "total=1;");
  EXPECT_NE(run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"}}).find("cnt=1;"),
            std::string::npos);
  std::filesystem::current_path(was);
  std::ifstream in(root + "/temp/tqv.log");
  ASSERT_TRUE(in.is_open());
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("duplicate name"), std::string::npos) << log;
}

// The shared server's defaults give the facet arrays that the local half
// filled or left empty their empty form too: no second declaration either.
TEST_F(Search, SharedServerDefaultsDeclareNoArrayTwice) {
  installTemplates();
  addDoc(1, "plan", "/d/p.doc", "1");
  setInt(kIndex, "I33", 0);
  setInt(kIndex, "I34", 0);
  testing::internal::CaptureStderr();
  std::string page = run({{"cgi_target", "0"}, {"ui_category", "0"}, {"ui_query", "plan"}});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(page.find("tqv-message"), std::string::npos) << page;
  EXPECT_EQ(log.find("duplicate name"), std::string::npos) << log;
}

TEST_F(Search, HostileFieldsStayText) {
  writeFile("html/tqv_search_web.html", listDump("web", {3, 6, 10}));
  writeFile("html/tqv_search_music.html", listDump("music", {15}));
  index.addRecord({2, 4, 1, {{"KEY", "k1"}, {"TITLE", "news"}, {"TYPE", "2"},
                             {"BODY", "news <script>x</script>"},
                             {"URL", "javascript:document.title='PWNED'"}}});
  index.addRecord({2, 4, 2, {{"KEY", "k2"}, {"TITLE", "news"}, {"TYPE", "2"},
                             {"URL", "http://ex.com/a\"b"}}});
  std::string web = run({{"cgi_target", "1"}, {"ui_category", "3"}, {"ui_query", "news"},
                         {"sort_field", "KEY"}, {"sort_order", "1"}});
  // The body cell is html (escaped once by the page, here once more by the
  // dump); a javascript: address gives no link target.
  EXPECT_NE(web.find("[<b>news</b> &amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;||javascript:document.title=&#39;PWNED&#39;|]"),
            std::string::npos) << web;
  EXPECT_NE(web.find("|http://ex.com/a&quot;b|"), std::string::npos) << web;

  index.addRecord({0, 2, 3, {{"KEY", "/m/a.mp3"}, {"TITLE", "song"}, {"FILE_TYPE", "2"},
                             {"BODY", "x|#||#|MP3|#||#|<img src=x onerror=alert(1)>"}}});
  std::string music = run({{"cgi_target", "1"}, {"ui_category", "5"}, {"ui_query", "song"}});
  EXPECT_NE(music.find("&amp;lt;img src=x onerror=alert(1)&amp;gt;"), std::string::npos) << music;
  EXPECT_EQ(music.find("<img"), std::string::npos) << music;
}

}  // namespace

namespace {

using namespace pagetest;

// An index that is still growing: the item count it reports is already
// short of what the search then finds.
struct GrowingIndex : FakeIndexClient {
  int getItemCount(char* errbuf, IndexHandle handle, int volume, int table, int32_t* count) override {
    int rc = FakeIndexClient::getItemCount(errbuf, handle, volume, table, count);
    if (rc == 0 && *count > 2) *count = 2;
    return rc;
  }
};

const char kFacetDump[] =
    "total=<%= encodeHtml(@total_count) %>;"
    "special=<% i = 0; while (i < @special_ext_cnt) %><%= encodeHtml(@special_ext[i][1]) %>/"
    "<%= encodeHtml(@special_ext[i][2]) %>,<% i++; end %>;"
    "etc=<% i = 0; while (i < @etc_ext_cnt) %><%= encodeHtml(@etc_ext[i][1]) %>,<% i++; end %>;"
    "years=<% i = 0; while (i < @date_item_cnt) %><%= encodeHtml(@date_item[i][0]) %>:"
    "<%= encodeHtml(@date_item[i][1]) %>:<%= encodeHtml(@date_item[i][3]) %>:"
    "<%= encodeHtml(@date_item[i][4]) %>,<% i++; end %>;"
    "months=<% i = 0; while (i < @date_item_mon_cnt) %><%= encodeHtml(@date_mon_item[i][0]) %>:"
    "<%= encodeHtml(@date_mon_item[i][3]) %>:<%= encodeHtml(@date_mon_item[i][5]) %>,<% i++; end %>;";

class Facets : public Search {
 protected:
  void addAll(FakeIndexClient& to) {
    struct Item {
      const char* ext;
      const char* time;
    } items[] = {{"DOC", "20070301000000"}, {"DOC", "20070315000000"}, {"DOC", "20050101000000"},
                 {"TXT", "20061201000000"}, {"TXT", "20070401000000"}, {"LOG", "20060101000000"},
                 {"LOG", "20060201000000"}, {"ZIP", "2007"},           {"", "20070101000000"},
                 {"doc", "20070102000000"}};
    int id = 1;
    for (const Item& it : items)
      to.addRecord({0, 0, id++, {{"KEY", "/d/f"}, {"TITLE", "plan"}, {"EXT", it.ext},
                                 {"EXT_INT", it.ext}, {"TIME", it.time}}});
  }
};

TEST_F(Facets, CountEveryMatchByExtensionAndDate) {
  writeFile("html/tqv_search_doc.html", kFacetDump);
  addAll(index);
  // Equal counts: byte order puts "ZIP" before "doc", so "doc" comes first;
  // a time too short for a year counts under the empty one.
  struct Case {
    std::string openItem, want;
  } cases[] = {
      {"", "total=10;special=doc(3)/3,xls(0)/0,ppt(0)/0,hwp(0)/0,pdf(0)/0,;"
           "etc=txt (2),log (2),doc (1),zip (1)," + cp("확장자 없음") + " (1),;"
           "years=2007:5::,2006:3::,2005:1::,:1::,;months=;"},
      {"2007", "years=2007:5:selected:sub,2006:3::,2005:1::,:1::,;months=04::Apr,03::Mar,01::Jan,;"},
      {"200703", "years=2007:5:selected_sub:sub,2006:3::,2005:1::,:1::,;months=04::Apr,03:selected:Mar,01::Jan,;"},
  };
  for (const Case& k : cases) {
    std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"},
                            {"open_item", k.openItem}});
    EXPECT_NE(page.find(k.want), std::string::npos) << page;
  }
  // The extension filter narrows the dates but not the extension counts.
  std::string pdfOnly = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"},
                             {"extension", "TXT"}});
  EXPECT_NE(pdfOnly.find("total=10;"), std::string::npos) << pdfOnly;
  EXPECT_NE(pdfOnly.find("years=2007:1::,2006:1::,;"), std::string::npos) << pdfOnly;
}

// Without an extension filter the two facets ask the same query, and one
// search serves both; with one, the date facet searches by itself. The
// page's own list is the other search.
TEST_F(Facets, EqualQueriesShareOneSearch) {
  writeFile("html/tqv_search_doc.html", kFacetDump);
  addAll(index);
  for (auto [extension, searches] : {std::pair{"", 2}, std::pair{"TXT", 3}}) {
    const int before = index.callCount("submitQuery2");
    const int columns = index.callCount("getFieldColumnByIDs");
    std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"},
                            {"extension", extension}, {"open_item", "2007"}});
    EXPECT_EQ(index.callCount("submitQuery2") - before, searches) << extension;
    EXPECT_EQ(index.callCount("getFieldColumnByIDs") - columns, 2) << extension;
    EXPECT_NE(page.find("total=10;"), std::string::npos) << page;
    EXPECT_NE(page.find(*extension ? "years=2007:1:selected:sub,2006:1::,;months=04::Apr,;"
                                   : "years=2007:5:selected:sub,2006:3::,2005:1::,:1::,;"
                                     "months=04::Apr,03::Mar,01::Jan,;"),
              std::string::npos)
        << page;
  }
}

TEST_F(Facets, MatchesBeyondTheItemCountAreCounted) {
  writeFile("html/tqv_search_doc.html", kFacetDump);
  GrowingIndex growing;
  addAll(growing);
  services.index = &growing;
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"}});
  EXPECT_NE(page.find("total=10;special=doc(3)/3,"), std::string::npos) << page;
  growing.failCall("getFieldColumnByIDs", "column gone");
  EXPECT_EQ(run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "plan"}})
                .rfind("error:error_message=column gone;", 0),
            0u);
}

}  // namespace

namespace {

using namespace pagetest;

// The product's templates over the same fixtures: each category's page and
// the overviews render (no error template) and show what a person reads.
TEST_F(Search, ProductTemplatesRenderEveryCategory) {
  installTemplates();
  addDoc(1, "report", "/home/kim/a.doc", "3221225472");
  index.addRecord({0, 1, 2, {{"KEY", "/d/x.zip"}, {"TITLE", "report zip"}, {"EXT", "ZIP"}, {"EXT_INT", "ZIP"}}});
  index.addRecord({2, 4, 3, {{"KEY", "k"}, {"TITLE", "report web"}, {"TYPE", "2"},
                             {"URL", "javascript:document.title='PWNED'"}}});
  struct Case {
    const char *target, *category;
    std::vector<std::string> shown;
  } cases[] = {
      {"1", "1", {"<b>report</b>", "3.0GB", "1 - 1", "doc (1)", "2007 ("}},
      {"1", "3", {"javascript:document.title=&#39;PWNED&#39;</span>"}},
      {"1", "8", {"<b>report</b> zip", "zip (1)"}},
      {"1", "4", {"tqv-count-image"}},
      {"1", "5", {"tqv-count-music"}},
      {"1", "6", {"tqv-count-video"}},
      {"1", "7", {"tqv-count-msg"}},
      {"1", "2", {"tqv-count-mail"}},
      {"1", "0", {"tqv-cat-doc", "tqv-cat-etc"}},
      {"0", "0", {"tqv-cat-etc", "tqv-no-shared"}},
  };
  for (const Case& k : cases) {
    if (std::string(k.target) == "0") setText(kView, "V4", "8;");  // no documents in the menu
    std::string page = run({{"cgi_target", k.target}, {"ui_category", k.category}, {"ui_query", "report"}});
    EXPECT_EQ(page.find("tqv-message"), std::string::npos) << k.category << page;
    for (const std::string& s : k.shown) EXPECT_NE(page.find(s), std::string::npos) << s << "\n" << page;
    EXPECT_EQ(page.find("href=\"javascript:document"), std::string::npos);
  }
}

}  // namespace

namespace {

using namespace pagetest;

// The last page number there is: every category's template still renders
// (its paging once multiplied the page number by the page size, which
// overflows), with no row and no link to a next page; and a page whose
// template stops echoes the request once.
TEST_F(Search, ProductTemplatesRenderTheLastPageNumber) {
  installTemplates();
  addDoc(1, "report", "/home/kim/a.doc", "1");
  for (int category = 1; category <= 8; category++) {
    testing::internal::CaptureStderr();
    std::string page = run({{"cgi_target", "1"}, {"ui_category", std::to_string(category)},
                            {"ui_query", "report"}, {"cur_page_num", "2147483647"}});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(page.find("tqv-message"), std::string::npos) << category << page << log;
    EXPECT_EQ(page.find("tqv-next"), std::string::npos) << category;
    EXPECT_NE(page.find("tqv-prev"), std::string::npos) << category;
  }
  // A template that stops while it runs: the error page, and one echo.
  writeFile("html/tqv_search_doc.html", "<% x = 1 / 0; %>");
  testing::internal::CaptureStderr();
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "1"}, {"ui_query", "report"}});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(page.find("runscript failed"), std::string::npos) << page;
  EXPECT_EQ(log.find("duplicate name"), std::string::npos) << log;
}

TEST_F(Search, MailRowsEscapeSendersSubjectsAndAttachments) {
  // Columns 2, 10, 13 and 21 are html cells: written raw here.
  writeFile("html/tqv_search_mail.html",
            "all=<%= encodeHtml(@result_all_cnt) %>;mails=<%= encodeHtml(@result_only_mail_cnt) %>;"
            "att=<%= encodeHtml(@result_attach_cnt) %>;rows=<% i = 0; while (i < @disp_mail_cnt) %>"
            "[<%= @result_item_mail[i][2] %>|<%= @result_item_mail[i][10] %>|"
            "<%= @result_item_mail[i][13] %>|<%= encodeHtml(@result_item_mail[i][19]) %>]<% i++; end %>;");
  index.addRecord({1, 3, 1, {{"KEY", "/m/box\\1"}, {"TITLE", "<b>plan</b>"}, {"TYPE", "0"},
                             {"SENDER", "x\" onmouseover=\"alert(1)###x@ex.com"},
                             {"M_ATTACH_NAME_LIST", "it's.doc"}}});
  index.addRecord({1, 3, 2, {{"KEY", "/m/box\\2"}, {"TITLE", ""}, {"BODY", "plan"}, {"TYPE", "0"}}});
  index.addRecord({1, 3, 3, {{"KEY", "/m/box\\1\\it's.doc"}, {"TITLE", "plan"}, {"TYPE", "1"},
                             {"A_EXT", "DOC"}}});
  std::string page = run({{"cgi_target", "1"}, {"ui_category", "2"}, {"ui_query", "plan"},
                          {"sort_field", "KEY"}, {"sort_order", "1"}});
  EXPECT_NE(page.find("all=3;mails=2;att=1;"), std::string::npos) << page;
  EXPECT_NE(page.find("[&lt;b&gt;<b>plan</b>&lt;/b&gt;|<a class=\"tab03\" href=\"mailto:x@ex.com\">"
                      "x&quot; onmouseover=&quot;alert(1)</a>|"),
            std::string::npos) << page;
  EXPECT_NE(page.find(">it&#39;s.doc</a>|icon_mail_attach]"), std::string::npos) << page;
  EXPECT_NE(page.find("[" + cp("(제목없음)") + "|||icon_mail]"), std::string::npos) << page;
  EXPECT_EQ(page.find("it's"), std::string::npos) << page;

  index.failCall("submitQuery2", "mail index refused");
  EXPECT_EQ(run({{"cgi_target", "1"}, {"ui_category", "2"}, {"ui_query", "plan"}})
                .rfind("error:error_message=mail index refused;", 0),
            0u);
}

}  // namespace
