// The external view's pages over the fake index and the fake shared
// server: the menu order run once each, the page sizes, the columns of the
// rows, the mail counts, the error page; the shared server's request and
// its own rule of reading the answer, with every other outcome in the
// no-answer state.
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

// V4 under this key is the menu order, a list of category numbers each followed by a semicolon.
const char kView[] = "SOFTWARE\\TQV\\Config\\View";
// Settings of the shared server: F1 is its address, F2 its port and T0 the ticket.
const char kSS[] = "SOFTWARE\\TQV\\Config\\SS";

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

// ObscureText hands back a C string that the caller must free, so it is copied first. The tests
// use the result to find keys in links.
std::string hex(const std::string& t) {
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

// A template that writes the named variables and, for each list, its
// counts and the named cells of every filled row.
std::string dumpOf(const std::vector<std::string>& vars, const std::map<std::string, std::vector<int>>& lists,
                   const char* infix = "") {
  // Builds template text, not output: the page fills it in later. For a doc list with three rows
  // of one cell the result reads doc:cnt=3,str=3,disp=3,preview=1,rows=[1|][2|][3|];
  std::string t;
  for (const std::string& v : vars) t += v + "=<%= encodeHtml(@" + v + ") %>;";
  // A map is walked in key order, so lists are printed alphabetically whatever order they were
  // given or searched in. Expected strings that span two lists rely on this.
  for (const auto& [w, cols] : lists) {
    // The infix goes into the variable names only. With jvn_ the template reads
    // result_jvn_doc_cnt, but the label in the output stays doc.
    const std::string n = std::string(infix) + w;
    t += w + ":cnt=<%= @result_" + n + "_cnt %>,str=<%= encodeHtml(@result_" + n + "_str_cnt) %>,disp=<%= @disp_" +
         n + "_cnt %>,preview=<%= @preview_type_" + n + " %>,rows=";
    // Loops up to the displayed count and not the found count, so a list with nothing to display
    // prints no brackets.
    t += "<% i = 0; while (i < @disp_" + n + "_cnt) %>[";
    for (int c : cols) t += "<%= encodeHtml(@result_item_" + n + "[i][" + std::to_string(c) + "]) %>|";
    t += "]<% i++; end %>;";
  }
  return t;
}

// A fake that records the tables and page sizes searched, and can fail
// the searches of one table.
class RecordingIndex : public FakeIndexClient {
 public:
  // One entry per search in the form volume/table:maxHits, such as 0/2:12, in the order the
  // searches came.
  std::vector<std::string> searched;
  // The start value -1 matches none of the tables used here, so nothing fails unless a test asks
  // for it.
  int failTable = -1;
  int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& q, IndexHits* hits) override {
    // Recorded before the failure check, so a failing search appears in the list as well.
    searched.push_back(std::to_string(q.volume) + "/" + std::to_string(q.table) + ":" + std::to_string(q.maxHits));
    if (q.table == failTable) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "table %d is gone", q.table);
      return 1;
    }
    return FakeIndexClient::submitQuery2(errbuf, handle, q, hits);
  }
};

class ExtView : public PageWorld {
 protected:
  // Hides nothing of the base fixture: its own index stays there, but requests of these tests go
  // to this one.
  RecordingIndex recording;
  void SetUp() override {
    PageWorld::SetUp();
    // Has to follow the base SetUp and come before any request. Only the error templates get
    // variables here; each test writes the client or server template it needs.
    services.index = &recording;
    writeDumpTemplates({}, {"error_message"}, {"error_message"});
  }
  // Sends the parameters to the client view and returns the body. Status 200 is expected on error
  // pages too, so failures are told by the body alone.
  std::string client(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    EXPECT_EQ(handleClientRequest(c, services), 200);
    return c.body;
  }
  std::string server(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    EXPECT_EQ(handleServerRequest(c, services), 200);
    return c.body;
  }
  void add(int volume, int table, int32_t id, std::map<std::string, std::string> f) {
    // Fills in only what the caller left out. The default title contains report, so such a record
    // is found by the query most tests use; a caller that sets its own title must see to that
    // itself.
    if (!f.count("TITLE")) f["TITLE"] = "report " + std::to_string(id);
    if (!f.count("KEY")) f["KEY"] = "/d/r" + std::to_string(id);
    if (!f.count("TIME")) f["TIME"] = "20070627143500";
    recording.addRecord({volume, table, id, f});
  }
};

TEST_F(ExtView, EachCategoryOfTheMenuOrderRunsOnceInItsOrder) {
  writeFile("html/Ext/client.html", dumpOf({"total_str_count"}, {{"doc", {0}}, {"image", {0}}}));
  for (int i = 1; i <= 3; i++) add(0, 0, i, {});
  // A picture in table 2. The default order searches that table three times, yet the total must
  // stay 4, so this record may count in one category only.
  add(0, 2, 4, {{"FILE_TYPE", "1"}});
  struct Case {
    const char* order;  // null: no V4
    std::vector<std::string> searched;
    std::string shown;
  } cases[] = {
      {"4;1;", {"0/2:12", "0/0:10"}, "total_str_count=4;doc:cnt=3,str=3,disp=3,preview=1,rows=[1|][2|][3|];"},
      {"1;1;", {"0/0:10"}, "total_str_count=3;doc:cnt=3,str=3,disp=3,preview=1,rows=[1|][2|][3|];image:cnt=0"},
      {"0;9;x;4;", {"0/2:12"}, "total_str_count=1;doc:cnt=0,str=0,disp=0,preview=0,rows=;image:cnt=1"},
      {nullptr, {"0/0:10", "1/3:10", "2/4:10", "0/2:12", "0/2:10", "0/2:10", "0/5:10", "0/1:10"}, "total_str_count=4;"},
      {"", {"0/0:10", "1/3:10", "2/4:10", "0/2:12", "0/2:10", "0/2:10", "0/5:10", "0/1:10"}, "total_str_count=4;"},
  };
  for (const Case& c : cases) {
    if (c.order) setText(kView, "V4", c.order);
    else reg_delete_value(nullptr, REG_HKLM, kView, "V4");
    recording.searched.clear();
    std::string page = client({{"search_query", "report"}});
    // Shows the rules of the order: a repeated 1 is searched once, and 0, 9 and x are skipped. An
    // empty V4 gives the same eight searches as a missing one.
    EXPECT_EQ(recording.searched, c.searched) << (c.order ? c.order : "no V4");
    EXPECT_NE(page.find(c.shown), std::string::npos) << page;
  }
  // A V4 longer than its 255 characters reads as missing.
  setText(kView, "V4", std::string(300, '1'));
  recording.searched.clear();
  client({{"search_query", "report"}});
  // Eight is the length of the default order above, which proves that the overlong value was not
  // used.
  EXPECT_EQ(recording.searched.size(), 8u);
}

TEST_F(ExtView, OpenItem000GivesTheSmallerPages) {
  writeFile("html/Ext/client.html", dumpOf({"disp_file_cnt", "disp_images_cnt", "disp_multimedia_cnt", "cgi_target"}, {}));
  setText(kView, "V4", "1;4;5;");
  std::string normal = client({});
  // The displayed sizes are also the hit limits passed to the index, as the next check shows: 10,
  // 12 and 10, and 5, 6 and 5 with open_item 000.
  EXPECT_NE(normal.find("disp_file_cnt=10;disp_images_cnt=12;disp_multimedia_cnt=10;cgi_target=1;"), std::string::npos)
      << normal;
  EXPECT_EQ(recording.searched, (std::vector<std::string>{"0/0:10", "0/2:12", "0/2:10"}));
  recording.searched.clear();
  std::string few = client({{"open_item", "000"}});
  EXPECT_NE(few.find("disp_file_cnt=5;disp_images_cnt=6;disp_multimedia_cnt=5;"), std::string::npos) << few;
  EXPECT_EQ(recording.searched, (std::vector<std::string>{"0/0:5", "0/2:6", "0/2:5"}));
}

TEST_F(ExtView, RowsHaveTheExternalViewsColumns) {
  // The folder is stored as UTF-8 bytes. The page shows it through cp, but the link's obscured key
  // must be made from the original bytes.
  const std::string folder = "/home/kim/\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C";  // UTF-8 "보고서"
  // The size is 3 * 1024 * 1024 * 1024 bytes, which the page has to show as 3.0GB.
  add(0, 0, 1, {{"KEY", folder + "/r.doc"}, {"TITLE", cp("보고서 report")}, {"SIZE", "3221225472"}, {"EXT", "DOC"}});
  struct Picture {
    // The box is the picture scaled to fit 160x120 in proportion: 1000x500 is limited by width and
    // becomes 160x80, 300x600 by height and becomes 60x120. 100x80 already fits and is not
    // enlarged. A zero width gives no resolution text and the full box.
    const char *w, *h, *ext, *resolution, *box;
  } pictures[] = {{"640", "480", "JPG", "640 x 480", "160x120"}, {"1000", "500", "PNG", "1000 x 500", "160x80"},
                  {"300", "600", "BMP", "300 x 600", "60x120"},   {"100", "80", "GIF", "100 x 80", "100x80"},
                  {"640", "480", "jpg", "640 x 480", "160x120"},  {"0", "480", "JPG", "", "160x120"}};
  // Rising ids keep the pictures in table order, which the expected rows below follow.
  int32_t id = 10;
  for (const Picture& p : pictures)
    add(0, 2, id++, {{"FILE_TYPE", "1"}, {"RESOL_WIDTH", p.w}, {"RESOL_HEIGHT", p.h}, {"EXT", p.ext}});
  add(0, 2, 30, {{"FILE_TYPE", "3"}, {"KEY", folder + "/v.wmv"}, {"RESOL_WIDTH", "640"}, {"RESOL_HEIGHT", "480"},
                 {"RUNNING_TIME", "01:02"}, {"LABEL", "work"}});
  add(0, 5, 40, {{"KEY", "/chat/log\\1"}, {"CHATTER", "kim"}});
  setText(kView, "V4", "1;4;6;7;");
  writeFile("html/Ext/client.html",
            dumpOf({}, {{"doc", {1, 5, 6, 10}}, {"image", {5, 6, 7, 15}}, {"video", {6, 7, 8, 10, 11}}, {"msg", {11}}}));
  std::string page = client({{"search_query", "report"}});
  // The found word is wrapped in bold tags that pass through the template's encodeHtml unescaped.
  EXPECT_NE(page.find("doc:cnt=1,str=1,disp=1,preview=1,rows=[" + cp("보고서") + " <b>report</b>|3.0GB|/home/kim/" +
                      cp("보고서") + "|" + hex(folder + "/r.doc") + "|];"),
            std::string::npos)
      << page;
  std::string images;
  for (const Picture& p : pictures) {
    // The table keeps the box as one text, while the page has width and height in two cells, so it
    // is split at the x.
    std::string box = p.box;
    images += std::string("[") + p.resolution + "|" + box.substr(0, box.find('x')) + "|" + box.substr(box.find('x') + 1) +
              "||]";
  }
  EXPECT_NE(page.find("image:cnt=6,str=6,disp=6,preview=4,rows=" + images + ";"), std::string::npos) << page;
  EXPECT_NE(page.find("video:cnt=1,str=1,disp=1,preview=6,rows=[640 x 480|01:02|/home/kim/" + cp("보고서") + "|work|" +
                      hex(folder + "/v.wmv") + "|];"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("msg:cnt=1,str=1,disp=1,preview=7,rows=[" + hex("/chat/log\\1") + "|];"), std::string::npos)
      << page;
}

TEST_F(ExtView, MailCountsOnlyWhenMailIsTheSelectedCategory) {
  setText(kView, "V4", "2;");
  // A mail and its attachment are separate records tied by key: the attachment's key is the mail's
  // key, a backslash and the file name. TYPE is 0 for the mail and 1 for the attachment.
  add(1, 3, 1, {{"TYPE", "0"}, {"KEY", "/m/a.mbox\\1"}, {"M_ATTACH_NAME_LIST", "x's.doc|"}, {"M_TYPE", "O"}});
  add(1, 3, 2, {{"TYPE", "1"}, {"KEY", "/m/a.mbox\\1\\x's.doc"}, {"A_EXT", "DOC"}});
  writeFile("html/Ext/client.html",
            "<% if (@search_category == 2) %>all=<%= encodeHtml(@result_all_cnt) %>;mails=<%= encodeHtml(@result_only_mail_cnt) "
            "%>;attach=<%= encodeHtml(@result_attach_cnt) %>;<% endif %>" +
                dumpOf({}, {{"mail", {6, 13, 26}}}));
  // mail_option 1 narrows the list to the mail alone, hence cnt=1, while the three counts still
  // cover both records.
  std::string selected = client({{"ui_category", "2"}, {"mail_option", "1"}, {"search_query", "report"}});
  EXPECT_NE(selected.find("all=2;mails=1;attach=1;mail:cnt=1,"), std::string::npos) << selected;
  // The attachment links open the attachment by its obscured key.
  EXPECT_NE(selected.find("data-call=&quot;OpenItem_M&quot; data-arg1=&quot;" + hex("/m/a.mbox\\1\\x's.doc")),
            std::string::npos)
      << selected;
  // Three searches more than the list needs by itself; the unselected view below makes do with one
  // and shows no counts.
  EXPECT_EQ(recording.searched.size(), 4u);
  recording.searched.clear();
  std::string other = client({{"ui_category", "0"}, {"search_query", "report"}});
  EXPECT_EQ(other.find("mails="), std::string::npos) << other;
  EXPECT_NE(other.find("mail:cnt=2,"), std::string::npos) << other;
  EXPECT_EQ(recording.searched.size(), 1u);
}

TEST_F(ExtView, AFailingListOrAMissingTemplateEndsOnTheErrorPage) {
  writeFile("html/Ext/client.html", dumpOf({"total_str_count"}, {}));
  // Category 8 searches table 1 and is placed in the middle, so the lists before and after the
  // failure can be told apart.
  setText(kView, "V4", "1;8;4;");
  recording.failTable = 1;
  std::string page = client({});
  EXPECT_EQ(page.rfind("exterror:error_message=table 1 is gone;", 0), 0u) << page;
  EXPECT_EQ(recording.searched, (std::vector<std::string>{"0/0:10", "0/1:10"})) << "no list after the failing one";
  // Cleared first, or the failing search would end this request again before the missing template
  // could.
  recording.failTable = -1;
  std::filesystem::remove(root + "/html/Ext/client.html");
  page = client({});
  EXPECT_EQ(page.rfind("exterror:error_message=runscript failed\n;", 0), 0u) << page;
}

TEST_F(ExtView, TheProductsTemplatesShowHostileTextsAsText) {
  // Puts the real templates in place of the dumps, since the escaping they do is what is tested
  // here.
  installTemplates();
  setText(kView, "V4", "1;2;8;");
  // Starts with a percent-encoded quote, which would close a script string if the text were
  // decoded inside a link.
  const std::string payload = "%27);document.title='PWNED';//";
  add(0, 0, 1, {{"KEY", "/d/" + payload + ".doc"}, {"TITLE", payload + " report"}});
  add(1, 3, 2, {{"TYPE", "0"}, {"KEY", "/m/a.mbox\\2"}, {"TITLE", "report"},
                {"SENDER", "x\" onmouseover=\"document.title='PWNED'###a@example.com"},
                {"M_ATTACH_NAME_LIST", "it's.doc|"}});
  // The markup sits in the title and also in the key, behind the last dot, so it can reach the
  // page by more than one column.
  add(0, 1, 3, {{"KEY", "/d/a.<img src=x onerror=alert(1)>"}, {"TITLE", "report <img src=x onerror=alert(1)>"}});
  std::string page = client({{"search_query", "report"}});
  EXPECT_NE(page.find("tqv-ext-doc"), std::string::npos) << page;
  for (const char* raw : {"onmouseover=\"", "<img src=x", "javascript:", "it's.doc"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw << "\n" << page;
  // Finding the escaped form shows that the row was really printed, so the missing raw texts above
  // do not come from an empty list.
  EXPECT_NE(page.find("it&#39;s.doc"), std::string::npos);
  EXPECT_NE(page.find(hex("/d/" + payload + ".doc")), std::string::npos) << "actions carry the obscured key";
}

class ExtServer : public ExtView {
 protected:
  // Writes address, port and ticket together. A test that wants port 0 must set it after this
  // call. The ticket has a blank and an ampersand so that a key sent without encoding would break
  // the request line.
  void pointAt(const FakeSharedServer& s) {
    setText(kSS, "F1", s.address());
    setInt(kSS, "F2", s.port());
    setText(kSS, "T0", "tick et&1");
  }
  // Uses the jvn_ names of the shared server's lists. The totals come first so that one match can
  // cover several of them.
  std::string serverDump() {
    return dumpOf({"server_port", "result_total_jvn_cnt", "result_total_str_jvn_cnt", "disp_file_cnt", "result_folder",
                   "highlight_query", "page_size", "search_category", "cgi_mode", "cgi_target", "sort_field",
                   "target_str"},
                  {{"doc", {0, 2}}, {"mail", {0, 6}}, {"image", {0, 6, 7, 15}}, {"music", {0}}}, "jvn_");
  }
};

TEST_F(ExtServer, WithoutAServerNoRequestIsSentAndTheNoAnswerStateShows) {
  writeFile("html/Ext/server.html", serverDump());
  FakeSharedServer s(fixtures());
  pointAt(s);
  // The fake server is running and reachable, so if a request were sent despite port 0, its
  // request list would show it.
  setInt(kSS, "F2", 0);
  std::string page = server({{"ui_query", "report"}});
  // In this state the counts are -100 and the port is shown as -1, while the text counts and
  // displayed rows are 0, so the row loops print nothing.
  EXPECT_NE(page.find("server_port=-1;result_total_jvn_cnt=-100;result_total_str_jvn_cnt=0;disp_file_cnt=-100;"
                      "result_folder=1;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("doc:cnt=-100,str=0,disp=0,preview=-1,rows=;"), std::string::npos) << page;
  EXPECT_TRUE(s.requestLines().empty());
}

TEST_F(ExtServer, OnlyAnAnswerOfCodeOneWithoutARefusalIsRead) {
  writeFile("html/Ext/server.html", serverDump());
  const std::string noAnswer = "result_total_jvn_cnt=-100;";
  // An answer built by hand: 7 documents, 3 mails given as a single type count with one mail item,
  // 7 pictures and no music part. The total must be 7 + 3 + 7 = 17.
  std::string oneType = "<?xml version=\"1.0\"?><ProxyResponse><ResponseInfo><ReturnCode>1</ReturnCode>"
                        "<HighlightKeyWord>report</HighlightKeyWord></ResponseInfo><DocResult><TotalCount>7</TotalCount>";
  for (int i = 0; i < 7; i++) oneType += "<DocItem><RowID>" + std::to_string(i) + "</RowID><FileName>f</FileName></DocItem>";
  oneType += "</DocResult><EMailResult><TotalCount>3</TotalCount><TypeFigure><TypeItem><TypeCount>3</TypeCount></TypeItem>"
             "</TypeFigure><MailItem><RowID>9</RowID></MailItem></EMailResult><ImageResult><TotalCount>7</TotalCount>";
  // Width grows by 350 and height by 40 per picture. The first is 100x50 and stays so; the second
  // is 450x90 and becomes 160x32; the third is 800x130 and becomes 160x26.
  for (int i = 0; i < 7; i++)
    oneType += "<ImageItem><RowID>" + std::to_string(20 + i) + "</RowID><Resolution>x</Resolution><Width>" +
               std::to_string(100 + 350 * i) + "</Width><Height>" + std::to_string(50 + 40 * i) +
               "</Height><Extension>JPG</Extension></ImageItem>";
  oneType += "</ImageResult></ProxyResponse>";
  struct Case {
    const char* what;
    FakeSharedServer::Mode mode;
    // Either the file or the bytes are filled in, not both. Both stay empty where the server's
    // mode alone decides the outcome.
    std::string file;   // a fixture name, or
    std::string bytes;  // the answer itself
    std::string shown;
  } cases[] = {
      {"code 1", FakeSharedServer::NORMAL, "ext-0.xml", "", "result_total_jvn_cnt=10;result_total_str_jvn_cnt=10;"},
      {"code 0", FakeSharedServer::NORMAL, "search-0.xml", "", noAnswer},
      {"a refusal", FakeSharedServer::NORMAL, "",
       "<ProxyResponse><ResponseInfo><ReturnCode>1</ReturnCode><ReturnMessage>NOT_ACCESSIBLE</ReturnMessage>"
       "</ResponseInfo><DocResult><TotalCount>1</TotalCount><DocItem><RowID>1</RowID></DocItem></DocResult></ProxyResponse>",
       noAnswer},
      {"no ResponseInfo", FakeSharedServer::NORMAL, "", "<ProxyResponse><DocResult/></ProxyResponse>", noAnswer},
      {"600 KB", FakeSharedServer::BIG_ANSWER, "", "", noAnswer},
      {"an HTML page", FakeSharedServer::HTML_PAGE, "", "", noAnswer},
      {"a closed port", FakeSharedServer::CLOSED_PORT, "", "", noAnswer},
      {"one TypeItem, no music", FakeSharedServer::NORMAL, "", oneType,
       "result_total_jvn_cnt=17;result_total_str_jvn_cnt=17;disp_file_cnt=0;result_folder=1;highlight_query=report;"
       "page_size=10;search_category=0;cgi_mode=0;cgi_target=2;"},
  };
  for (const Case& c : cases) {
    // A new server per case, since the mode is fixed when it is created; pointAt must then run
    // again to store its address and port.
    FakeSharedServer s(fixtures(), c.mode);
    if (!c.file.empty()) s.answerWith("search-0", c.file);
    if (!c.bytes.empty()) s.serveBytes("/run.run*", c.bytes);
    pointAt(s);
    std::string page = server({{"ui_query", "report"}});
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.what << "\n" << page;
    // The expected text doubles as the mark of a refused answer, for which the document list must
    // be in the no-answer state as well.
    if (c.shown == noAnswer) {
      EXPECT_NE(page.find("doc:cnt=-100,str=0,disp=0,"), std::string::npos) << c.what;
    }
    if (std::string(c.what) == "one TypeItem, no music") {
      // Documents capped at the page size, pictures not; the second type
      // count that is not there is 0, the music list empty.
      EXPECT_NE(page.find("doc:cnt=7,str=7,disp=7,"), std::string::npos) << page;
      // Three mails are counted but only one item was sent, so one row is displayed. Its second
      // cell is 0 because the item carries no more than its RowID.
      EXPECT_NE(page.find("mail:cnt=3,str=3,disp=1,preview=2,rows=[9|0|];"), std::string::npos) << page;
      EXPECT_NE(page.find("image:cnt=7,str=7,disp=7,preview=4,rows=[20|100|50|0|][21|160|32|0|][22|160|26|0|]"),
                std::string::npos)
          << page;
      EXPECT_NE(page.find("music:cnt=0,str=0,disp=0,preview=5,rows=;"), std::string::npos) << page;
    }
  }
}

// The product's template over an answer and over the no-answer state.
TEST_F(ExtServer, TheProductsTemplateRendersBothStates) {
  installTemplates();
  // The empty name selects the no-answer state, which is reached by setting port 0 after pointAt.
  for (const char* file : {"ext-inject.xml", ""}) {
    FakeSharedServer s(fixtures());
    if (file[0]) s.answerWith("search-0", file);
    pointAt(s);
    if (!file[0]) setInt(kSS, "F2", 0);
    std::string page = server({{"ui_query", "report"}});
    EXPECT_NE(page.find(file[0] ? "id=\"tqv-ext-jvn-doc\"" : "id=\"tqv-no-shared\""), std::string::npos) << page;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << page;
  }
}

TEST_F(ExtServer, OneRequestForAllCategoriesWithTheWholeKeyEncoded) {
  writeFile("html/Ext/server.html", serverDump());
  FakeSharedServer s(fixtures());
  s.answerWith("search-0", "ext-0.xml");
  pointAt(s);
  // The caller's search_category 4 and cgi_mode 3 must be replaced by 0, on the page and in the
  // request. ui_category goes through as 4 and brings the page size of 12.
  std::string page = server({{"search_category", "4"}, {"ui_category", "4"}, {"cgi_mode", "3"}});
  EXPECT_NE(page.find("search_category=0;cgi_mode=0;cgi_target=2;sort_field=TIME;target_str=" + cp("공유서버") + ";"),
            std::string::npos)
      << page;
  std::vector<std::string> lines = s.requestLines();
  // One request serves all categories. ASSERT is needed here because the lines after it index the
  // list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "search_category"), "0");
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "cgi_mode"), "0");
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "ui_category"), "4");
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "page_size"), "12");
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "sort_field"), "TIME");
  // Compares the whole key. An ampersand left as it is in the ticket would end the parameter there
  // and cut the key short.
  EXPECT_EQ(FakeSharedServer::parameter(lines[0], "skey"), serverSearchKey(readServerKeyParts()));
  EXPECT_EQ(page.find("tick"), std::string::npos) << "the ticket never reaches the page";
  // A second server keeps its own request list, so the first request cannot be mistaken for this
  // one.
  FakeSharedServer few(fixtures());
  pointAt(few);
  server({{"open_item", "000"}, {"ui_query", "report"}});
  ASSERT_EQ(few.requestLines().size(), 1u);
  // open_item 000 brings the smaller page here too. The sort field is empty with a query given,
  // whereas the first request, which had no query, was sorted by TIME.
  EXPECT_EQ(FakeSharedServer::parameter(few.requestLines()[0], "page_size"), "6");
  EXPECT_EQ(FakeSharedServer::parameter(few.requestLines()[0], "sort_field"), "");
}

}  // namespace
