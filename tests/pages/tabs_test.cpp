// The tab row: targets, categories in the user's order, the marked tab,
// and order texts that name too many or impossible categories.
#include "tests/pages/page-fixture.h"

#include "webserver/pages/page-base.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/request-record.h"

namespace {

using pagetest::cp;
using pagetest::PageWorld;

// The result of get is not checked; v starts empty, so a cell that get leaves untouched reads as
// the empty text.
std::string cell(const VMArrayData& a, int r, int c) {
  std::string v;
  a.get(r, c, v);
  return v;
}

// "id[*]," per filled row, "*" marking the selected one; cells of column 3
// after a ":" when asked.
std::string rows(const QCgi& s, bool widths = false) {
  // ct_max_cnt bounds the loop, not the array's own size, so stale rows past the count never reach
  // the text. A missing count or array gives a marker text, which fails the comparison with a
  // readable message instead of a crash.
  auto count = s.variables().find("ct_max_cnt");
  if (count == s.variables().end()) return "<no count>";
  int n = count->second.toInt();
  auto it = s.arrays().find("ct_item");
  if (it == s.arrays().end()) return "<no array>";
  std::string out;
  for (int r = 0; r < n; r++) {
    out += cell(it->second, r, 1);
    if (cell(it->second, r, 2) == "selected") out += "*";
    if (widths) out += ":" + cell(it->second, r, 3);
    out += ",";
  }
  return out;
}

class Tabs : public PageWorld {};

TEST_F(Tabs, OrdersAndSelection) {
  // Row 0 leads whether or not the order names it, and the listed categories follow in their
  // order: "5;1;" gives 0, 5, 1. In the last case only 4 and 2 survive after it. A selected value
  // of -1 marks no row.
  struct Case {
    const char* order;
    int selected;
    const char* rows;
  } cases[] = {
      {"", 0, "0*,1,2,"},
      {"", 2, "0,1,2*,"},
      {"5;1;", 0, "0*,5,1,"},
      {"3;1;", 1, "0,3,1*,"},
      {"1;;2;", -1, "0,1,2,"},
      {"1;2;3;4;5;6;7;8;", 3, "0,1,2,3*,4,5,6,7,8,"},
      // Too many numbers, numbers past the table, zero and words: never past
      // the nine rows, never outside the table.
      {"1;2;3;4;5;6;7;8;1;2;3;", -1, "0,1,2,3,4,5,6,7,8,"},
      {"9;12;-1;0;x;4;99999999999999;2", 4, "0,4*,2,"},
  };
  for (const Case& c : cases) {
    QCgi s;
    putCategoryTabs(s, c.order, c.selected);
    EXPECT_EQ(rows(s), c.rows) << c.order;
  }
  QCgi s;
  putCategoryTabs(s, "3;", 3);
  // Column 3 differs by category: 54 for category 0, 60 for category 3. Column 0 holds the label
  // in the page code page, hence cp below.
  EXPECT_EQ(rows(s, true), "0:54,3*:60,");
  auto it = s.arrays().find("ct_item");
  EXPECT_EQ(cell(it->second, 1, 0), cp("방문한 웹"));
}

TEST_F(Tabs, FailurePathChoosesByTarget) {
  // Only target 1 follows the stored order: with "5;1;" it lists 0, 5, 1, while target 0 keeps 0,
  // 1, 2 and target 2 its own seven categories. Category 7 is not among those seven, so no row is
  // marked there.
  struct Case {
    int target, category;
    const char* v4;  // null: not stored
    const char* rows;
  } cases[] = {
      {0, 1, "5;1;", "0*,1,2,"},
      {1, 3, nullptr, "0,1,2,3*,4,5,6,7,8,"},
      {1, 0, "5;1;", "0*,5,1,"},
      {1, 2, "", "0,1,2*,3,4,5,6,7,8,"},
      {2, 7, "5;1;", "0,1,2,4,5,6,8,"},
      {5, 2, nullptr, "0,1,2*,4,5,6,8,"},
      {1, -1, "3;", "0,3,"},
  };
  for (const Case& c : cases) {
    // The cases share one registry, so a null must delete V4; otherwise the "5;1;" of the first
    // case would still steer the second.
    if (c.v4) setText("SOFTWARE\\TQV\\Config\\View", "V4", c.v4);
    else reg_delete_value(nullptr, REG_HKLM, "SOFTWARE\\TQV\\Config\\View", "V4");
    RequestRecord r;
    r.cgi_target = c.target;
    r.search_category = c.category;
    r.ui_query = "<q>";
    QCgi s;
    char errbuf[256] = "";
    fillCategoryTabs(errbuf, s, r);
    EXPECT_EQ(rows(s), c.rows) << c.target << " " << c.category;
    std::string q;
    EXPECT_TRUE(s.get("ui_query", q));
    EXPECT_EQ(q, "<q>");  // raw: the template encodes it
    // The failure path stores the query but neither of these two names, unlike
    // putRequestVariables, which the Echo test checks for both.
    EXPECT_FALSE(s.get("target_str", q));
    EXPECT_FALSE(s.get("open_item", q));
  }
}

}  // namespace

namespace {

using pagetest::cp;
using pagetest::PageWorld;

// Run does nothing but publish the request, so the store can be checked without a search.
// putRequestVariables takes no arguments and works on what Init was given.
struct EchoPage : PageBase {
  int Run(char*) override {
    putRequestVariables();
    return 0;
  }
};

class Echo : public PageWorld {};

TEST_F(Echo, TargetLabelTabsAndEveryVariable) {
  // Target 5 gets the short row 0, 1, 2 here, though fillCategoryTabs gives it seven categories.
  // Target 1 lists all nine because this test stores no order.
  struct Case {
    int target, category;
    const char* label;  // UTF-8
    const char* rows;
  } cases[] = {
      {2, 7, "공유서버", "0,1,2,4,5,6,8,"},
      {0, 1, "통합검색", "0,1*,2,"},
      {5, 0, "통합검색", "0*,1,2,"},
      {1, 3, "내컴퓨터", "0,1,2,3*,4,5,6,7,8,"},
  };
  for (const Case& c : cases) {
    // The store and the record are declared before the page, so they outlive it; Init receives
    // pointers to both.
    QCgi store;
    RequestRecord rec;
    rec.cgi_target = c.target;
    rec.search_category = c.category;
    rec.ui_query = "\"<q>\"";
    rec.open_item = "o";
    EchoPage page;
    page.bindServices(services);
    char errbuf[PAGE_ERRBUF_SIZE];
    // A failed Init ends the whole test, since Run needs an initialised page.
    ASSERT_EQ(page.Init(errbuf, &store, &rec, 0), 0);
    page.Run(errbuf);
    EXPECT_EQ(rows(store), c.rows) << c.target;
    std::string v;
    EXPECT_TRUE(store.get("target_str", v));
    EXPECT_EQ(v, cp(c.label));
    EXPECT_TRUE(store.get("ui_query", v));
    EXPECT_EQ(v, "\"<q>\"");  // raw: the template encodes it
    EXPECT_TRUE(store.get("open_item", v));
    for (const char* n : {"search_query", "sort_field", "ignore_query", "extension", "search_folder",
                          "search_s_date", "search_e_date", "calender_s_date", "calender_e_date",
                          "mail_sender", "mail_receiver", "mail_folder", "web_url", "chat_user"})
      EXPECT_TRUE(store.get(n, v)) << n;
    // Numbers are looked up in the variables map itself; only their presence is checked here.
    for (const char* n : {"sort_order", "cur_page_num", "search_category", "mail_option", "cgi_mode",
                          "search_range", "file_size", "resolution", "running_time", "preview_id",
                          "web_cache_id", "tagging_id", "cgi_target"})
      EXPECT_TRUE(store.variables().count(n)) << n;
    // The test sets neither field, so these are the values an untouched record yields: -1 for the
    // size, and pages counted from 1.
    EXPECT_EQ(store.variables().at("file_size").toInt(), -1);
    EXPECT_EQ(store.variables().at("cur_page_num").toInt(), 1);
    page.Exit(errbuf);
  }
}

}  // namespace
