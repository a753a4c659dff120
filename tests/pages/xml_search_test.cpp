// The XML search (/run.xrun*) over the fake index, read back by libxml2:
// which categories run, the bounds of a page, the facets as the results
// page counts them, the mail kinds, the addresses of the answer, the
// texts' conversion and escaping, the request's echo and the lock.
#include <stdlib.h>

#include <map>
#include <string>

#include "tests/pages/page-fixture.h"
#include "tests/pages/xml-fixture.h"
#include "webserver/pages/xml-api.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;
using xmltest::Answer;

const char kIndex[] = "SOFTWARE\\TQV\\Config\\Index";
// Port the fake connection reports; the tests expect it in the origin of the addresses in the
// answer.
constexpr int kPort = 7290;

// Gives the obscured form that the answer uses for paths and names. ObscureText returns a buffer
// the caller must free, so it is copied into a string first.
std::string hex(const std::string& t) {
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

// Joins the parameters in the map's key order and without encoding them. xrun hands the same
// values over as parsed parameters too, so a blank or an ampersand in a value does not change what
// is searched.
std::string queryOf(const std::map<std::string, std::string>& params) {
  std::string q;
  for (const auto& [k, v] : params) q += (q.empty() ? "" : "&") + k + "=" + v;
  return q;
}

class XmlSearch : public PageWorld {
 protected:
  int status = 0;
  FakeConnection last;

  // Runs one request through the handler and returns its body. The status and the connection stay
  // in the fixture for later checks, and starting from a new connection keeps headers and body of
  // an earlier request out of them.
  std::string xrun(std::map<std::string, std::string> params) {
    last = FakeConnection();
    last.port = kPort;
    last.params = params;
    status = handleXmlApiRequest(last, queryOf(params).c_str(), services);
    return last.body;
  }
  // Adds a record to volume 0 and fills in just the fields the caller left out. The default title
  // contains "report", so a search for that word finds the record unless the test gives its own
  // title.
  void addFile(int table, int32_t id, std::map<std::string, std::string> fields) {
    if (!fields.count("TITLE")) fields["TITLE"] = "report " + std::to_string(id);
    if (!fields.count("KEY")) fields["KEY"] = "/d/report" + std::to_string(id) + ".doc";
    if (!fields.count("TIME")) fields["TIME"] = "20070627143500";
    index.addRecord({0, table, id, fields});
  }
  void addDocs(int n) {
    for (int i = 1; i <= n; i++) addFile(0, i, {{"EXT", "DOC"}, {"EXT_INT", "DOC"}});
  }
};

TEST_F(XmlSearch, SearchCategorySelectsTheResults) {
  // Seven records in all: two documents, one each of three FILE_TYPE values in table 2, one in
  // table 1 and one mail in volume 1. Category 0 must therefore total 7, category 1 only 2 and
  // category 2 only 1.
  addFile(0, 1, {{"EXT", "DOC"}});
  addFile(0, 2, {{"EXT", "DOC"}});
  addFile(2, 3, {{"FILE_TYPE", "1"}});
  addFile(2, 4, {{"FILE_TYPE", "2"}});
  addFile(2, 5, {{"FILE_TYPE", "3"}});
  addFile(1, 6, {});
  index.addRecord({1, 3, 7, {{"KEY", "/m/a.mbox\\1"}, {"TITLE", "report mail"}, {"TYPE", "0"}}});
  struct Case {
    const char* category;  // null: absent
    std::vector<std::string> results;
    const char* total;
  } cases[] = {
      {nullptr, {}, "0"},
      {"0", {"DocResult", "ImageResult", "MusicResult", "VideoResult", "EMailResult", "EtcResult"}, "7"},
      {"1", {"DocResult"}, "2"},
      {"2", {"EMailResult"}, "1"},
      {"3", {}, "0"},
      {"7", {}, "0"},
      {"9", {}, "0"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> p = {{"search_query", "report"}};
    if (c.category) p["search_category"] = c.category;
    Answer a(xrun(p));
    ASSERT_TRUE(a.parsed()) << last.body;
    EXPECT_EQ(status, 200);
    // Both info elements lead the answer even when no category runs. The comparison covers the
    // order of the results as well as their presence.
    std::vector<std::string> names = {"ResponseInfo", "RequestInfo"};
    names.insert(names.end(), c.results.begin(), c.results.end());
    EXPECT_EQ(a.childNames("/ProxyResponse"), names) << (c.category ? c.category : "absent");
    EXPECT_EQ(a.one("/ProxyResponse/ResponseInfo/ReturnCode"), "0");
    EXPECT_EQ(a.one("/ProxyResponse/ResponseInfo/ReturnMessage"), "ACCESS_ADMITTED");
    EXPECT_EQ(a.one("/ProxyResponse/ResponseInfo/TotalCount"), c.total) << (c.category ? c.category : "absent");
    // An absent category is echoed as 0 although it runs nothing, unlike a category 0 that was
    // really sent.
    EXPECT_EQ(a.one("/ProxyResponse/RequestInfo/DataCategory"), c.category ? c.category : "0");
    // The raw body is searched because a parsed tree cannot tell a self-closed element from an
    // empty pair of tags.
    if (c.results.empty()) {
      EXPECT_NE(last.body.find("<HighlightKeyWord/>"), std::string::npos);
    } else {
      EXPECT_EQ(a.one("/ProxyResponse/ResponseInfo/HighlightKeyWord"), "report");
    }
  }
  // Covers all the cases above at once: a handle left open by any one of them would still be
  // counted here.
  EXPECT_EQ(index.openHandles(), 0);
}

TEST_F(XmlSearch, PageSizeAndPageStayWithinTheirBounds) {
  // With 150 documents, a full page of 100 leaves 50 for page 2, starting at id 101. Sizes of zero
  // or below fall back to 10, larger ones stop at 100, and page 0 is read as page 1. Page
  // 2147483648 is one more than a signed 32-bit number holds and must give an empty page, not wrap
  // round to a valid one.
  addDocs(150);
  struct Case {
    const char* size;  // null: absent
    const char* page;
    size_t items;
    const char* firstId;
  } cases[] = {
      {nullptr, nullptr, 10, "1"},   {"0", nullptr, 10, "1"},     {"-5", nullptr, 10, "1"},
      {"1", nullptr, 1, "1"},        {"100", nullptr, 100, "1"},  {"101", nullptr, 100, "1"},
      {"100000000", nullptr, 100, "1"},
      {"10", "0", 10, "1"},          {"10", "2", 10, "11"},       {"100", "2", 50, "101"},
      {"10", "2147483648", 0, "<none>"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> p = {{"search_category", "1"}};
    if (c.size) p["page_size"] = c.size;
    if (c.page) p["cur_page_num"] = c.page;
    Answer a(xrun(p));
    ASSERT_TRUE(a.parsed());
    const std::string what = std::string(c.size ? c.size : "-") + "/" + (c.page ? c.page : "-");
    EXPECT_EQ(a.count("//DocItem"), c.items) << what;
    EXPECT_EQ(a.one("//DocItem[1]/RowID"), c.firstId) << what;
    EXPECT_EQ(a.one("/ProxyResponse/ResponseInfo/TotalCount"), "150") << what;
    // The echo is the size as it was sent, not the size applied: 101 comes back as 101 although
    // 100 items are listed.
    EXPECT_EQ(a.one("/ProxyResponse/RequestInfo/PageSize"), c.size ? c.size : "10") << what;
  }
}

// A fake whose item reads fail for chosen ids, and whose item count can
// fall behind the matches (a table that grows while the facets count).
class ChangingIndex : public FakeIndexClient {
 public:
  // Error message to give for each id whose read must fail; ids not in the map are read normally.
  std::map<int32_t, std::string> failing;
  // Item count to report in place of the real one; a negative value leaves the real count alone.
  int32_t countShown = -1;
  // Fails with the chosen message and leaves the output untouched, or passes the read on to the
  // plain fake.
  int getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id, const std::string& fields,
              ItemFieldValues* out) override {
    auto f = failing.find(id);
    if (f != failing.end()) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", f->second.c_str());
      return 1;
    }
    return FakeIndexClient::getByID(errbuf, handle, volume, table, id, fields, out);
  }
  // The real call runs first, so its result code and error text are kept and just the count is
  // replaced.
  int getItemCount(char* errbuf, IndexHandle handle, int volume, int table, int32_t* count) override {
    int r = FakeIndexClient::getItemCount(errbuf, handle, volume, table, count);
    if (countShown >= 0) *count = countShown;
    return r;
  }
};

TEST_F(XmlSearch, AHitGoneSinceTheSearchIsLeftOutAndOtherFailuresAnswer503) {
  ChangingIndex changing;
  services.index = &changing;
  for (int i = 1; i <= 3; i++) changing.addRecord({0, 0, i, {{"KEY", "/d/" + std::to_string(i)}, {"TITLE", "t"}}});
  // Both failures in this test return the same code, so the message text is what sets them apart.
  // This one means the record is gone: the item is skipped and the answer stays 200.
  changing.failing[2] = "null record (C8195)";
  Answer a(xrun({{"search_category", "0"}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(a.all("//DocItem/RowID"), (std::vector<std::string>{"1", "3"}));
  // The engine's message (in the page code page) as text, in UTF-8.
  changing.failing[2] = toPageText("색인 <b>없음</b>");
  std::string body = xrun({{"search_category", "0"}});
  EXPECT_EQ(status, 503);
  // The failure answer is plain text, so the tags in the message are left as they are, with no
  // escaping. The body also holds no part of an XML answer.
  EXPECT_EQ(last.replyHeaders["Content-Type"], "text/plain; charset=UTF-8");
  EXPECT_EQ(body, "색인 <b>없음</b>");
  EXPECT_EQ(changing.openHandles(), 0);
}

TEST_F(XmlSearch, ExtensionFacetCountsAsTheResultsPage) {
  // The first five names are listed even with a count of 0; further extensions appear when a match
  // has them, and records without one come last. Names of equal count run backwards, zip before
  // txt. In the first case 2 + 1 + 1 + 1 gives the total of 5.
  struct Case {
    std::vector<std::string> exts;
    std::vector<std::string> expected;  // name=count
    const char* total;
  } cases[] = {
      {{"PDF", "PDF", "TXT", "ZIP", ""},
       {"doc=0", "xls=0", "ppt=0", "hwp=0", "pdf=2", "zip=1", "txt=1", "확장자 없음=1"}, "5"},
      // The case of a stored extension counts: "pdf" is not the facet's "PDF".
      {{"pdf", "PDF"}, {"doc=0", "xls=0", "ppt=0", "hwp=0", "pdf=1", "pdf=1"}, "2"},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    FakeIndexClient fresh;
    services.index = &fresh;
    // The ids keep rising from case to case, but each case has a new index, so records of an
    // earlier case are not counted.
    for (const std::string& e : c.exts) fresh.addRecord({0, 0, ++id, {{"TITLE", "t"}, {"EXT_INT", e}, {"TIME", "20070101000000"}}});
    Answer a(xrun({{"search_category", "1"}}));
    std::vector<std::string> got;
    std::vector<std::string> names = a.all("//DocResult/ExtFigure/ExtItem/ExtName");
    std::vector<std::string> counts = a.all("//DocResult/ExtFigure/ExtItem/ExtCount");
    // Names and counts come from two separate queries in document order, so equal positions belong
    // to the same ExtItem.
    for (size_t i = 0; i < names.size() && i < counts.size(); i++) got.push_back(names[i] + "=" + counts[i]);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(a.one("//DocResult/TotalCount"), c.total);
    EXPECT_EQ(a.childNames("//DocResult")[0], "TotalCount");
  }
  // Thirty other extensions, one hit each: twenty are listed.
  FakeIndexClient many;
  services.index = &many;
  for (int i = 0; i < 30; i++) {
    char e[8];
    snprintf(e, sizeof e, "E%02d", i);
    many.addRecord({0, 0, i + 1, {{"TITLE", "t"}, {"EXT_INT", e}}});
  }
  Answer a(xrun({{"search_category", "1"}}));
  std::vector<std::string> names = a.all("//ExtItem/ExtName");
  // The five fixed names plus the twenty listed others make 25. With one hit each they run from
  // e29 down to e10, and e09 to e00 are cut off.
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(names[5], "e29");
  EXPECT_EQ(names[24], "e10");
}

TEST_F(XmlSearch, DateFacetSelectsOnlyWholeDates) {
  // The first three times are complete, two in 2007 and one in 2006. The last three are too short,
  // hold letters or are empty, so they must not add to a year: 2007 stays at 2 although two of the
  // bad ones start with it.
  int32_t id = 0;
  for (const char* t : {"20070315101010", "20070320101010", "20061201000000", "20071", "2007ab00000000", ""})
    index.addRecord({0, 0, ++id, {{"TITLE", "t"}, {"TIME", t}}});
  // Opening a year marks it with 2 and lists its months. Opening a month marks that month and its
  // year with 1. A value that is neither four nor six digits, such as 2007<x> or 20, opens nothing
  // and leaves the years as they are.
  struct Case {
    const char* open;
    std::vector<std::string> years;  // year=count[:select]
    std::vector<std::string> months;
  } cases[] = {
      {"", {"2007=2", "2006=1"}, {}},
      {"2007", {"2007=2:2", "2006=1"}, {"03=2"}},
      {"200703", {"2007=2:1", "2006=1"}, {"03=2:1"}},
      {"200612", {"2007=2", "2006=1:1"}, {"12=1:1"}},
      {"2007<x>", {"2007=2", "2006=1"}, {}},
      {"20", {"2007=2", "2006=1"}, {}},
  };
  for (const Case& c : cases) {
    Answer a(xrun({{"search_category", "1"}, {"open_item", c.open}}));
    ASSERT_TRUE(a.parsed()) << last.body;
    std::vector<std::string> years, months;
    // XPath positions start at 1, hence the loop bounds.
    for (size_t i = 1; i <= a.count("//DateFigure/YearItem"); i++) {
      std::string base = "//DateFigure/YearItem[" + std::to_string(i) + "]/";
      std::string y = a.one((base + "Year").c_str()) + "=" + a.one((base + "YearCount").c_str());
      // The select element is absent for a year that is not open, so the suffix is added only
      // where the element exists. A mark on the wrong year then shows up in the comparison.
      if (a.count((base + "YearSelect").c_str())) y += ":" + a.one((base + "YearSelect").c_str());
      years.push_back(y);
    }
    for (size_t i = 1; i <= a.count("//DateFigure/MonthItem"); i++) {
      std::string base = "//DateFigure/MonthItem[" + std::to_string(i) + "]/";
      std::string m = a.one((base + "Month").c_str()) + "=" + a.one((base + "MonthCount").c_str());
      if (a.count((base + "MonthSelect").c_str())) m += ":" + a.one((base + "MonthSelect").c_str());
      months.push_back(m);
    }
    EXPECT_EQ(years, c.years) << c.open;
    EXPECT_EQ(months, c.months) << c.open;
  }
}

TEST_F(XmlSearch, FacetsCountEveryMatchWhateverTheTableSize) {
  ChangingIndex changing;
  services.index = &changing;
  // All 25 records match, while the table will claim to hold 10. Room or loops sized by that claim
  // would lose 15 matches from the facet.
  for (int i = 1; i <= 25; i++) changing.addRecord({0, 0, i, {{"TITLE", "t"}, {"EXT_INT", "PDF"}}});
  // The table's count read before the search is short of the matches.
  changing.countShown = 10;
  Answer a(xrun({{"search_category", "1"}}));
  EXPECT_EQ(a.one("//DocResult/TotalCount"), "25");
  EXPECT_EQ(a.one("//ExtItem[ExtName='pdf']/ExtCount"), "25");
  // A quarter of a million matches are counted whole.
  FakeIndexClient large;
  services.index = &large;
  // Odd ids are PDF and even ids HWP, which splits the 250000 records into two halves of 125000.
  for (int i = 1; i <= 250000; i++) large.addRecord({0, 0, i, {{"EXT_INT", i % 2 ? "PDF" : "HWP"}}});
  // A page of one item keeps the answer small, while the counts must still cover all the matches.
  Answer b(xrun({{"search_category", "1"}, {"page_size", "1"}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(b.one("//DocResult/TotalCount"), "250000");
  EXPECT_EQ(b.one("//ExtItem[ExtName='pdf']/ExtCount"), "125000");
  EXPECT_EQ(b.one("//ExtItem[ExtName='hwp']/ExtCount"), "125000");
}

class XmlMail : public XmlSearch {
 protected:
  // Builds three mails of different M_TYPE, ids 1 to 3, and one attachment, id 4, that belongs to
  // mail 1. Titles all contain "report", so a search for that word finds the four of them.
  void SetUp() override {
    XmlSearch::SetUp();
    auto mail = [&](int32_t id, const char* kind, const char* attachments) {
      index.addRecord({1, 3, id, {{"KEY", std::string("/m/box.pst\\") + std::to_string(id)}, {"TITLE", "report"},
                                  {"TYPE", "0"}, {"M_TYPE", kind}, {"M_ATTACH_NAME_LIST", attachments},
                                  {"SENDER", "kim###kim@example.com"}, {"TIME", "20070627143500"}}});
    };
    // The attachment list ends each name with a bar. The second name contains a backslash, so a
    // name cannot be found by cutting a key at its last backslash.
    mail(1, "O", "a.doc|dir\\x.zip|");
    mail(2, "E", "");
    mail(3, "L", "");
    // An attachment is a record of its own with TYPE 1. Its key is the key of its mail, a
    // backslash and the attachment's name, and A_MAIL_KEY repeats the mail's part.
    index.addRecord({1, 3, 4, {{"KEY", "/m/box.pst\\1\\dir\\x.zip"}, {"TITLE", "report x.zip"}, {"TYPE", "1"},
                               {"A_MAIL_KEY", "/m/box.pst\\1"}, {"A_MAIL_TITLE", "report"}, {"M_TYPE", "O"},
                               {"A_EXT", "ZIP"}, {"A_EXT_INT", "ZIP"}}});
  }
};

TEST_F(XmlMail, MailOptionAndSourcesChooseTheItems) {
  // Option 0 takes mails and attachments, 1 the mails and 2 the attachments. With I14 alone at
  // :ALL just the O mail is left, with I15 alone the E and L mails; setting both gives the same
  // three mails as setting neither.
  struct Case {
    const char* option;
    const char* i14;
    const char* i15;
    std::vector<std::string> ids;
    bool extensions;
  } cases[] = {
      {"0", "", "", {"1", "2", "3", "4"}, false},
      {"1", "", "", {"1", "2", "3"}, false},
      {"2", "", "", {"4"}, true},
      {"1", ":ALL", "", {"1"}, false},
      {"1", "", ":ALL", {"2", "3"}, false},
      {"1", ":ALL", ":ALL", {"1", "2", "3"}, false},
  };
  for (const Case& c : cases) {
    setText(kIndex, "I14", c.i14);
    setText(kIndex, "I15", c.i15);
    Answer a(xrun({{"search_category", "2"}, {"mail_option", c.option}, {"search_query", "report"}}));
    ASSERT_TRUE(a.parsed());
    // The expression selects both kinds of item in one query, so the ids come back in document
    // order and the order is checked too.
    std::vector<std::string> ids = a.all("//EMailResult/*[self::MailItem or self::AttachItem]/RowID");
    EXPECT_EQ(ids, c.ids) << c.option << c.i14 << c.i15;
    // The extension facet belongs to the attachment list alone, whereas the date facet is expected
    // for each of the options.
    EXPECT_EQ(a.count("//EMailResult/ExtFigure") == 1, c.extensions) << c.option;
    EXPECT_EQ(a.count("//EMailResult/DateFigure"), 1u);
  }
  // The last case left both settings at :ALL; they are emptied so that the counts below are taken
  // without a choice of sources.
  setText(kIndex, "I14", "");
  setText(kIndex, "I15", "");
  Answer a(xrun({{"search_category", "2"}, {"mail_option", "1"}, {"search_query", "report"}}));
  EXPECT_EQ(a.childNames("//EMailResult")[0], "TotalCount");
  // Three mails and one attachment make 4, although option 1 lists just the three mails.
  EXPECT_EQ(a.one("//EMailResult/TotalCount"), "4") << "the counts ignore mail_option";
  EXPECT_EQ(a.all("//TypeFigure/TypeItem/TypeName"), (std::vector<std::string>{"Mail", "Attach"}));
  EXPECT_EQ(a.all("//TypeFigure/TypeItem/TypeCount"), (std::vector<std::string>{"3", "1"}));
  // A search over all categories keeps the figure by kind for the mails but leaves out their two
  // other facets.
  Answer all(xrun({{"search_category", "0"}, {"search_query", "report"}}));
  EXPECT_EQ(all.count("//EMailResult/TypeFigure"), 1u);
  EXPECT_EQ(all.count("//EMailResult/ExtFigure"), 0u);
  EXPECT_EQ(all.count("//EMailResult/DateFigure"), 0u);
}

TEST_F(XmlMail, AttachmentNamesAreTheirKeyAfterTheirMail) {
  Answer a(xrun({{"search_category", "2"}, {"search_query", "report"}}));
  const std::string origin = "http://127.0.0.1:" + std::to_string(kPort);
  // Taking the mail's key and one backslash off the attachment's key leaves dir\x.zip, so the
  // folder part stays in the name.
  EXPECT_EQ(a.one("//AttachItem/EncFileName"), hex("dir\\x.zip"));
  EXPECT_EQ(a.one("//AttachItem/AttachOpenURL"),
            origin + "/run.run*?cgi_mode=8&ajax_mode=6&open_item=" + hex("/m/box.pst\\1\\dir\\x.zip") +
                "&open_mail_name=" + hex("dir\\x.zip") + "&open_mail_type=ATTACH");
  EXPECT_EQ(a.one("//AttachItem/MailKey"), "/m/box.pst\\1");
  EXPECT_EQ(a.one("//AttachItem/SharedID"), "");
  // One address per listed name, each followed by a bar as in the stored list. The item to open is
  // rebuilt as mail key, backslash and name, so the second address equals the one the attachment's
  // own record gives above.
  EXPECT_EQ(a.one("//MailItem[RowID='1']/AttachOpenURLList"),
            origin + "/run.run*?cgi_mode=8&ajax_mode=6&open_item=" + hex("/m/box.pst\\1\\a.doc") +
                "&open_mail_name=" + hex("a.doc") + "&open_mail_type=ATTACH|" + origin +
                "/run.run*?cgi_mode=8&ajax_mode=6&open_item=" + hex("/m/box.pst\\1\\dir\\x.zip") +
                "&open_mail_name=" + hex("dir\\x.zip") + "&open_mail_type=ATTACH|");
  EXPECT_EQ(a.one("//MailItem[RowID='2']/AttachOpenURLList"), "");
  // Only a mail kept in a file of its own has a folder to open.
  EXPECT_EQ(a.one("//MailItem[RowID='1']/FolderOpenURL"), "");
  EXPECT_EQ(a.one("//MailItem[RowID='3']/FolderOpenURL"),
            origin + "/run.run*?cgi_mode=8&ajax_mode=4&open_file_path=" + hex("/m/box.pst\\3") + "&open_file_type=FOLDER");
  // For a mail the type in the address is its M_TYPE, here O, where an attachment has the word
  // ATTACH.
  EXPECT_EQ(a.one("//MailItem[RowID='1']/MailOpenURL"),
            origin + "/run.run*?cgi_mode=8&ajax_mode=6&open_item=" + hex("/m/box.pst\\1") + "&open_mail_name=" +
                hex("report") + "&open_mail_type=O");
  EXPECT_EQ(a.one("//MailItem[RowID='1']/MailTitle"), "<b>report</b>");
  EXPECT_EQ(a.count("//MailItem/SharedID"), 0u);
}

TEST_F(XmlSearch, EveryAddressNamesTheRequestsOriginWithItsValuesEncoded) {
  // The values hold a blank and an ampersand on purpose: left as they are, they would split or cut
  // off a parameter. The width 1&2 of the video does the same for a field that normally holds a
  // number.
  addFile(0, 1, {{"EXT", "D&C"}, {"KEY", "/d/a b.doc"}, {"TITLE", "a&b c"}});
  addFile(2, 2, {{"FILE_TYPE", "1"}, {"RESOL_WIDTH", "640"}, {"RESOL_HEIGHT", "480"}, {"TITLE", "a&b c"}});
  addFile(2, 3, {{"FILE_TYPE", "3"}, {"RESOL_WIDTH", "1&2"}, {"RESOL_HEIGHT", "3"}, {"TITLE", "a&b c"}});
  setInt("SOFTWARE\\TQV\\Config\\View", "V3", 2);
  Answer a(xrun({{"search_category", "0"}, {"search_query", "a&b c"}}));
  ASSERT_TRUE(a.parsed());
  const std::string origin = "http://127.0.0.1:" + std::to_string(kPort) + "/";
  std::vector<std::string> urls = a.all("//*[contains(name(), 'URL')]");
  // Without a lower limit the loop below would also pass if no address were found at all.
  ASSERT_GE(urls.size(), 10u);
  for (const std::string& u : urls) {
    if (!u.empty()) {
      EXPECT_EQ(u.rfind(origin, 0), 0u) << u;
    }
  }
  // Two encodings meet here: the path goes in its obscured form, while the extension is
  // percent-encoded, so D&C becomes D%26C.
  EXPECT_EQ(a.one("//DocItem/FileOpenURL"),
            origin + "run.run*?cgi_mode=8&ajax_mode=5&open_file_path=" + hex("/d/a b.doc") + "&open_file_type=D%26C");
  // The query is encoded as form data is, with the blank as a plus sign and the ampersand as %26.
  EXPECT_EQ(a.one("//DocItem/PreviewOpenURL"),
            origin + "run.run*?cgi_mode=4&preview_type=1&highlight_query=a%26b+c&cgi_target=1&preview_id=1");
  // The type in the address is one less than the stored FILE_TYPE in both cases here: 1 gives 0
  // for the image and 3 gives 2 for the video.
  EXPECT_EQ(a.one("//ImageItem/ThumbnailOpenURL"), origin + "run.img*?rowid=2&type=0&w=640&h=480");
  EXPECT_EQ(a.one("//VideoItem/ThumbnailOpenURL"), origin + "run.img*?rowid=3&type=2&mode=1&w=1%262&h=3");
  EXPECT_EQ(a.one("//ImageItem/Resolution"), "640x480");
  EXPECT_EQ(a.one("//DocItem/EncPath"), hex("/d/a b.doc"));
}

TEST_F(XmlSearch, KeysAndIndexTextsAreConvertedEachByItsSource) {
  // A path in UTF-8 and one in CP949 bytes; the title in CP949 with a
  // syllable beyond KS X 1001 ("똠").
  addFile(0, 1, {{"KEY", "/home/u/보고서.hwp"}, {"TITLE", "\x8C\x63 report"}});
  addFile(0, 2, {{"KEY", "/d/\xB9\xAE.txt"}, {"TITLE", "\xB9\xAE report"}});
  Answer a(xrun({{"search_category", "1"}, {"search_query", "report"}}));
  ASSERT_TRUE(a.parsed()) << last.body;
  // Both keys are shown in UTF-8, whichever encoding they were stored in: the first is kept, the
  // second is converted from CP949. Reading the two the same way would garble one of them.
  EXPECT_EQ(a.all("//DocItem/Key"), (std::vector<std::string>{"/home/u/보고서.hwp", "/d/문.txt"}));
  EXPECT_EQ(a.all("//DocItem/FileName"), (std::vector<std::string>{"똠 <b>report</b>", "문 <b>report</b>"}));
  // The obscured path is made from the stored bytes, not from the converted text. A link built
  // from UTF-8 would name a different file than the one whose name is B9 AE on disk.
  EXPECT_EQ(a.all("//DocItem/EncPath"), (std::vector<std::string>{hex("/home/u/보고서.hwp"), hex("/d/\xB9\xAE.txt")}));
}

TEST_F(XmlSearch, EchoAndIndexTextsStayTextAndTheAnswerIsNoPage) {
  const std::string script = "<script>document.title='PWNED'</script>";
  const std::string name = "a.<img src=x onerror=alert(1)>";
  // Markup goes into the key, title, extension and label, and through the query into the echo, so
  // one answer covers each of these ways in. The label also carries two control bytes, which must
  // be gone from the result.
  addFile(0, 1, {{"KEY", "/d/" + name}, {"TITLE", name}, {"EXT", script}, {"LABEL", "\x01<b>\x1f"}});
  std::string body = xrun({{"search_category", "0"}, {"search_query", "a."}, {"ignore_query", script}});
  Answer a(body);
  ASSERT_TRUE(a.parsed()) << body;
  EXPECT_EQ(a.one("//DocItem/FileName"), "<b>a.</b><img src=x onerror=alert(1)>");
  EXPECT_EQ(a.one("//DocItem/Key"), "/d/" + name);
  EXPECT_EQ(a.one("//DocItem/Extension"), script);
  EXPECT_EQ(a.one("//DocItem/Label"), "<b>");
  EXPECT_EQ(a.one("//RequestInfo/IgnoreKeyWord"), script);
  // No category is given, so nothing is searched and the answer holds just the echo of the
  // request.
  Answer echo(xrun({{"extension", script}, {"search_folder", "]]>" + script}}));
  ASSERT_TRUE(echo.parsed()) << last.body;
  EXPECT_EQ(echo.one("//RequestInfo/Extension"), script);
  EXPECT_EQ(echo.one("//RequestInfo/SearchFolder"), "]]&#62;" + script);
  // These headers keep a browser from treating the answer as a page: the type is fixed and not
  // sniffed, scripts are held off by the sandbox, and framing is refused.
  EXPECT_EQ(last.replyHeaders["Content-Type"], "application/xml; charset=UTF-8");
  EXPECT_EQ(last.replyHeaders["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(last.replyHeaders["Content-Security-Policy"], "sandbox; frame-ancestors 'none'");
  EXPECT_EQ(last.replyHeaders["Referrer-Policy"], "no-referrer");
  EXPECT_EQ(last.replyHeaders["X-Frame-Options"], "DENY");
  EXPECT_TRUE(last.noCache);
}

TEST_F(XmlSearch, TheRequestIsEchoedAsTheAnswerFormatSays) {
  // A sort field outside the known names falls back to SIMILARITY, even "size", which resembles
  // the echoed name SIZE. An absent sort order means ASC, but one that was sent means DESC unless
  // it is 1.
  struct Case {
    std::map<std::string, std::string> params;
    const char* path;
    const char* expected;
  } cases[] = {
      {{{"sort_field", "file_size"}}, "SortField", "SIZE"},
      {{{"sort_field", "regist_tm"}}, "SortField", "TIME"},
      {{{"sort_field", "file_name"}}, "SortField", "TITLE"},
      {{{"sort_field", "size"}}, "SortField", "SIMILARITY"},
      {{}, "SortOrder", "ASC"},
      {{{"sort_order", "0"}}, "SortOrder", "DESC"},
      {{{"sort_order", "x"}}, "SortOrder", "DESC"},
      {{{"sort_order", "1"}}, "SortOrder", "ASC"},
      {{}, "PageNumber", "1"},
      {{}, "MailOption", "0"},
      {{{"search_s_date", "20070101"}}, "SearchDateStart", "20070101"},
      {{{"search_query", "보고서"}}, "KeyWord", "보고서"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> p = c.params;
    // The expected texts are UTF-8, while the handler takes its parameters in the page's code
    // page, so they are converted on the way in and must come back as UTF-8.
    for (auto& [k, v] : p) v = toPageText(v);
    Answer a(xrun(p));
    EXPECT_EQ(a.one((std::string("//RequestInfo/") + c.path).c_str()), c.expected) << c.path;
  }
  // The whole query text as sent, its section end kept out of the section.
  FakeConnection conn;
  // The text given here has no matching parameters, so the echo can only come from the raw query.
  // %3C has to stay undecoded in it.
  handleXmlApiRequest(conn, "q=a]]>b&x=%3C", services);
  Answer a(conn.body);
  EXPECT_EQ(a.one("//RequestInfo/RequestArgument"), "q=a]]&#62;b&x=%3C");
}

TEST_F(XmlSearch, ALockedIndexAnswersAccessDeniedAndSearchesNothing) {
  addDocs(3);
  setText("SOFTWARE\\TQV\\Config\\Lock", "L1", "abcdefgONhijklmn", true);
  // Target 2 would otherwise be forwarded; the same 403 for it shows that the lock is applied
  // there too.
  for (const char* target : {"0", "2"}) {
    Answer a(xrun({{"search_category", "0"}, {"cgi_target", target}}));
    ASSERT_TRUE(a.parsed()) << last.body;
    EXPECT_EQ(status, 403);
    EXPECT_EQ(a.one("//ResponseInfo/ReturnCode"), "1");
    EXPECT_EQ(a.one("//ResponseInfo/ReturnMessage"), "ACCESS_DENIED");
    EXPECT_EQ(a.one("//ResponseInfo/TotalCount"), "0");
    EXPECT_EQ(a.one("//ResponseInfo/HighlightKeyWord"), "");
    EXPECT_EQ(a.childNames("/ProxyResponse"), (std::vector<std::string>{"ResponseInfo", "RequestInfo"}));
  }
  // The documents added above could have matched, so no submitted query means the lock stopped the
  // request before the search, not that the hits were removed afterwards.
  EXPECT_EQ(index.callCount("submitQuery2"), 0);
  EXPECT_EQ(index.openHandles(), 0);
}

}  // namespace

// A request's engine calls travel in two batches whatever categories it
// runs: every executor's counts (facets, mail kinds), search and highlight
// fields in the first, every executor's highlight words and rows in the
// second; none is made outside them, where each would be a round trip.
TEST_F(XmlMail, ARequestCostsTwoBatchesWhateverItsCategories) {
  // Together with the mails from SetUp this gives documents, an image, mails and an attachment, so
  // each case below has something to find.
  addDocs(3);
  addFile(2, 60, {{"EXT", "JPG"}, {"EXT_INT", "JPG"}, {"MEDIA_TYPE", "1"}, {"TITLE", "report pic"}});
  struct Case {
    const char* what;
    std::map<std::string, std::string> params;
    const char* element;  // one the answer must hold
  } cases[] = {
      {"every category", {{"search_category", "0"}}, "//TypeFigure"},
      {"documents with their facets", {{"search_category", "1"}}, "//ExtFigure"},
      {"images", {{"search_category", "4"}}, "//DateFigure"},
      {"attachments: kinds and both facets", {{"search_category", "2"}, {"mail_option", "2"}}, "//ExtFigure"},
      {"mails: kinds and the date facet", {{"search_category", "2"}, {"mail_option", "1"}}, "//DateFigure"},
  };
  // The loops below run to 5, the length of this list; a name added here is not checked until both
  // bounds are raised.
  const char* calls[] = {"submitQuery2", "getByID", "getFieldColumnByIDs", "setHighlightSchemeField",
                         "setHighlightSchemeKeyword"};
  for (const Case& c : cases) {
    // The fake's counters run on through all the cases, so their values are taken before the
    // request and the differences compared after it.
    std::map<int, int> outside;
    for (int k = 0; k < 5; k++) outside[k] = index.callCountOutsideBatches(calls[k]);
    const int batches = index.batchCount(), searches = index.callCount("submitQuery2");
    std::map<std::string, std::string> p = c.params;
    p["search_query"] = "report";
    Answer a(xrun(p));
    ASSERT_EQ(status, 200) << c.what;
    // Shows that the facet or figure the case is about was really produced; otherwise a request
    // that skipped the work could also keep to its two batches.
    EXPECT_GT(a.count(c.element), 0) << c.what;
    EXPECT_GT(index.callCount("submitQuery2"), searches) << c.what;
    EXPECT_EQ(index.batchCount() - batches, 2) << c.what;
    for (int k = 0; k < 5; k++) EXPECT_EQ(index.callCountOutsideBatches(calls[k]) - outside[k], 0) << c.what << ": " << calls[k];
  }
}
