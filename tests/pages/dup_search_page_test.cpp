// The duplicate-file search page over the fake index: the other items of
// one digest newest first, each category's columns, the digest that must
// look like one before it reaches a query, and the requests that end on
// the error page.
#include "tests/pages/page-fixture.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

// Thirty-two hex digits with letters in both cases: the page has to accept either, and its query
// carries them exactly as stored.
const char kMd5[] = "0123456789abcdef0123456789ABCDEF";

// The fake, with records that vanish between the query and their read.
class VanishingIndex : public FakeIndexClient {
 public:
  std::set<int32_t> gone;
  // An id in gone fails only here, at the read, while a query still lists it, which is how an item
  // deleted after the query looks to the page. Ids are matched without volume or table. Other
  // reads go to the base class.
  int getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
              const std::string& fields, ItemFieldValues* out) override {
    if (gone.count(id)) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "null record (C8195)");
      return 1;
    }
    return FakeIndexClient::getByID(errbuf, handle, volume, table, id, fields, out);
  }
};

class Duplicates : public PageWorld {
 protected:
  VanishingIndex fake;
  int status = 0;
  void SetUp() override {
    PageWorld::SetUp();
    services.index = &fake;
    std::string t = "dup:" + dump({"title", "path", "file_type", "result_cnt", "result_str_cnt",
                                   "result_start_disp", "result_end_disp", "disp_cnt",
                                   "preview_type", "vid", "tid", "link", "ct_str", "target_str",
                                   "open_item", "highlight_query", "folder_path"}, false);
    // Writes each row as bracketed cells, each of the twelve ended by a bar, so an empty cell
    // still shows: a row ending in |DOC|] holds DOC in column 11. The outer loop runs to disp_cnt,
    // so a count that differs from the rows filled changes the page.
    t += "rows=<% i = 0; while (i < @disp_cnt) %>[<% c = 0; while (c < 12) %>"
         "<%= encodeHtml(@result_item[i][c]) %>|<% c++; end %>]<% i++; end %>;";
    writeFile("html/tqv_dup_search.html", t);
    writeFile("html/tqv_pre_n_dup_err.html", "err:" + dump({"error_message"}, false));
  }
  // cgi_mode is forced, while cgi_target falls back to 1 only when the test gives none. The open
  // handles are counted after each request, so a path to the error page that leaves one open fails
  // here too.
  std::string run(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    c.params["cgi_mode"] = "10";
    if (!c.params.count("cgi_target")) c.params["cgi_target"] = "1";
    status = handleRunRequest(c, services);
    EXPECT_EQ(fake.openHandles(), 0);
    return c.body;
  }
  std::string dup(int id, const std::string& category) {
    return run({{"preview_id", std::to_string(id)}, {"open_item", category}});
  }
  void addDoc(int32_t id, const std::string& time, const std::string& size,
              const std::string& md5 = kMd5) {
    fake.addRecord({0, 0, id, {{"KEY", "/home/kim/docs/r" + std::to_string(id) + ".doc"},
                               {"TITLE", "report " + std::to_string(id)}, {"TIME", time},
                               {"SIZE", size}, {"EXT", "DOC"}, {"MD5", md5}, {"BODY", "b"}}});
  }
  bool isErrorPage(const std::string& page) {
    return status == 200 &&
           page == "err:error_message=" +
                       cp("파일이 이동되었거나 삭제되어 중복파일 검색을 할 수 없습니다.") + ";";
  }
};

std::string hex(const std::string& t) {
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

TEST_F(Duplicates, ListsTheOthersOfTheDigestNewestFirst) {
  // Item 2 is the chosen one and item 4 has another digest, which leaves 3 and 1, the 2009 item
  // first. The sizes reach different units: 2048 / 1024 gives 2.0KB, and 3221225472, past the
  // signed 32-bit range, is 3 * 1024 * 1024 * 1024 and gives 3.0GB. The hour 14 is shown as 2 in
  // the afternoon.
  addDoc(1, "20070101140000", "3221225472");
  addDoc(2, "20080101140000", "100");
  addDoc(3, "20090101140000", "2048");
  addDoc(4, "20100101120000", "1", "ffffffffffffffffffffffffffffffff");
  std::string page = dup(2, "1");
  EXPECT_EQ(page.substr(0, page.find("rows=")),
            "dup:title=report 2;path=/home/kim/docs;file_type=DOC;result_cnt=2;result_str_cnt=2;"
            "result_start_disp=1;result_end_disp=2;disp_cnt=2;preview_type=1;vid=0;tid=0;link=2;"
            "ct_str=" + cp("문서") + ";target_str=" + cp("내컴퓨터") + ";open_item=;highlight_query=;"
            "folder_path=" + hex("/home/kim/docs/r2.doc") + ";");
  EXPECT_NE(page.find("rows=[3|report 3|2009-01-01 " + cp("오후") + " 2:00|2.0KB|/home/kim/docs|"
                      "ico.ico.ico||||b|" + hex("/home/kim/docs/r3.doc") + "|DOC|][1|report 1|"
                      "2007-01-01 " + cp("오후") + " 2:00|3.0GB|"),
            std::string::npos)
      << page;
  EXPECT_EQ(fake.lastIndexQuery(), std::string("DOC_MD5_INDEX = '") + kMd5 + "'");
}

TEST_F(Duplicates, TheOnlyItemOfItsDigestListsNothing) {
  addDoc(1, "20070101120000", "1");
  // With nothing to list the range is 1 to 0: the start stays 1 and the end falls below it.
  EXPECT_NE(dup(1, "1").find("result_cnt=0;result_str_cnt=0;result_start_disp=1;result_end_disp=0;"
                             "disp_cnt=0;"),
            std::string::npos);
}

TEST_F(Duplicates, OnlyTheThirtyNewestAreLookedAtAndVanishedOnesCloseUp) {
  // The years run from 2001 to 2035, so the thirty newest are items 35 to 6. The chosen item 35 is
  // one of them, which leaves 29 rows, and item 5 is not reached.
  for (int i = 1; i <= 35; i++) addDoc(i, std::to_string(2000 + i) + "0101120000", "1");
  std::string page = dup(35, "1");
  EXPECT_NE(page.find("result_cnt=29;"), std::string::npos) << page;
  EXPECT_NE(page.find("rows=[34|"), std::string::npos);
  EXPECT_EQ(page.find("[5|"), std::string::npos);
  // Item 33 still takes one of the thirty places though it cannot be read: the count drops to 28,
  // item 5 does not move up, and row 32 follows row 34 with no empty row between.
  fake.gone = {33};
  page = dup(35, "1");
  EXPECT_NE(page.find("result_cnt=28;"), std::string::npos);
  EXPECT_NE(page.find("rows=[34|report 34|"), std::string::npos);
  EXPECT_NE(page.find("|][32|report 32|"), std::string::npos) << page;
}

TEST_F(Duplicates, MailAndPictureColumns) {
  fake.addRecord({1, 3, 1, {{"KEY", "/m/box\\1"}, {"TITLE", "a"}, {"M_ATTACH_NAME_LIST", "x.doc|"},
                            {"MD5", kMd5}, {"TIME", "20080101000000"}}});
  fake.addRecord({1, 3, 2, {{"KEY", "/m/box\\2"}, {"TITLE", "b"}, {"MD5", kMd5}}});
  EXPECT_NE(dup(2, "2").find("file_type=;result_cnt=1;"), std::string::npos);
  // The second bar after x.doc belongs to the cell: the attachment list is shown with its own
  // closing bar, and the template then adds the one that ends the cell.
  EXPECT_NE(dup(2, "2").find("|/m|a|||||" + hex("/m/box\\1") + "|x.doc||]"), std::string::npos)
      << dup(2, "2");
  fake.addRecord({0, 2, 1, {{"KEY", "/p/1.jpg"}, {"TITLE", "1.jpg"}, {"EXT", "JPG"}, {"MD5", kMd5},
                            {"RESOL_WIDTH", "1024"}, {"RESOL_HEIGHT", "768"}}});
  fake.addRecord({0, 2, 2, {{"KEY", "/p/2.jpg"}, {"TITLE", "2.jpg"}, {"MD5", kMd5}}});
  // Only the leading number of open_item counts: 4x is read as category 4, whose items lie in
  // table 2.
  std::string page = dup(2, "4x");
  EXPECT_NE(page.find("preview_type=4;vid=0;tid=2;"), std::string::npos) << page;
  EXPECT_NE(page.find("|1024 x 768||"), std::string::npos) << page;
}

TEST_F(Duplicates, ADigestOfAnotherFormAsksNothing) {
  // Nothing, too few characters, a g as the last of 32, one digit too many, and a text with
  // quotes: the length and the alphabet are each tried wrong while the other is right.
  for (const char* md5 : {"", "abc", "0123456789abcdef0123456789abcdeg",
                          "0123456789abcdef0123456789abcdef0", "' OR KEY LIKE '%' OR MD5 = '12345"}) {
    FakeIndexRecord r{0, 0, 1, {{"KEY", "/a"}, {"TITLE", "a"}, {"MD5", md5}}};
    // A new index for each digest starts its call counts at zero. The request is made without
    // run(), which would check the open handles of fake instead of this index.
    VanishingIndex fresh;
    fresh.addRecord(r);
    services.index = &fresh;
    FakeConnection c;
    c.params = {{"cgi_mode", "10"}, {"cgi_target", "1"}, {"preview_id", "1"}, {"open_item", "1"}};
    EXPECT_EQ(handleRunRequest(c, services), 200);
    EXPECT_TRUE(c.body.rfind("err:", 0) == 0) << md5 << "\n" << c.body;
    EXPECT_EQ(fresh.callCount("submitQuery"), 0) << md5;
    EXPECT_EQ(fresh.callCount("submitQuery2"), 0) << md5;
  }
}

TEST_F(Duplicates, BadRequestsEndOnTheErrorPage) {
  addDoc(1, "20070101120000", "1");
  addDoc(2, "20080101120000", "1");
  struct Case {
    std::map<std::string, std::string> params;
    const char* what;
  } cases[] = {
      {{{"preview_id", "1"}, {"open_item", "1"}, {"cgi_target", "0"}}, "both targets"},
      {{{"preview_id", "1"}, {"open_item", "1"}, {"cgi_target", "2"}}, "the shared server"},
      {{{"preview_id", "1"}, {"open_item", "1"}, {"cgi_target", "7"}}, "no such target"},
      {{{"preview_id", "1"}, {"open_item", "3"}}, "web pages have no digest"},
      {{{"preview_id", "1"}, {"open_item", "x"}}, "no category"},
      {{{"preview_id", "1"}, {"open_item", "99999999999999"}}, "a category past every table"},
      {{{"preview_id", "9"}, {"open_item", "1"}}, "a vanished item"},
  };
  for (const Case& k : cases) EXPECT_TRUE(isErrorPage(run(k.params))) << k.what;
  fake.failCall("submitQuery", "engine busy");
  EXPECT_TRUE(isErrorPage(dup(1, "1")));
  fake.failCall("submitQuery", "");
  std::filesystem::remove(root + "/html/tqv_dup_search.html");
  EXPECT_TRUE(isErrorPage(dup(1, "1")));
}

TEST_F(Duplicates, LabelsOutsideTheirTablesAreEmpty) {
  writeFile("html/tqv_pre_n_dup_err.html", "err:" + dump({"ct_str", "target_str"}, false));
  // These requests name no item and so end on the error page, which is why the labels are dumped
  // there: they are filled in even when there is no search to show.
  EXPECT_EQ(run({{"open_item", "12"}, {"cgi_target", "5"}}), "err:ct_str=;target_str=;");
  EXPECT_EQ(run({{"open_item", "6"}, {"cgi_target", "0"}}),
            "err:ct_str=" + cp("동영상") + ";target_str=" + cp("통합검색") + ";");
}

TEST_F(Duplicates, ItemTextsStayTextInTheProductTemplate) {
  installTemplates();
  const std::string p = "\"'><b id=pwned>x</b><script>document.title='PWNED'</script>";
  fake.addRecord({0, 0, 1, {{"KEY", "/home/" + p + "/a.doc"}, {"TITLE", p}, {"EXT", p},
                            {"MD5", kMd5}, {"TIME", "20080101000000"}, {"SIZE", "3221225472"}}});
  // Both items carry the payload, one as the chosen item and one as its duplicate's row. The size
  // cell checked at the end shows that the row was really written.
  fake.addRecord({0, 0, 2, {{"KEY", "/home/" + p + "/b.doc"}, {"TITLE", p}, {"EXT", p},
                            {"MD5", kMd5}, {"BODY", p}}});
  std::string page = run({{"preview_id", "2"}, {"open_item", "1"}, {"ui_query", p}});
  EXPECT_NE(page.find("class=\"tqv-dup\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<b id=pwned>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script>document"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"size\">3.0GB</td>"), std::string::npos);
}

}  // namespace
