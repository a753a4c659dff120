// The month table (ajax_mode 7) over the fake index and the index reset
// (ajax_mode 3) over launchers that answer, fail or are not there.
#include "tests/pages/page-fixture.h"
#include "webserver/pages/local-action-page.h"

namespace {

using namespace pagetest;

// A launcher whose answer or absence the test sets.
struct AnsweringLauncher : LauncherNotice {
  // Returned by both notify calls, while answer is what goes out through the pointer. The codes
  // keep the order of the calls.
  int result = 0;
  int32_t answer = 0;
  std::vector<int> codes;
  int notifyUi(int code) override {
    codes.push_back(code);
    return result;
  }
  // The answer is written even when result is a failure, so the code under test has to look at the
  // return value before it trusts the answer.
  int notifyUiAnswer(int code, int32_t* a) override {
    codes.push_back(code);
    *a = answer;
    return result;
  }
};

class Months : public PageWorld {
 protected:
  AnsweringLauncher answering;
  void SetUp() override {
    PageWorld::SetUp();
    // Set after the base SetUp, so that nothing done there can put another launcher back.
    services.launcher = &answering;
    int id = 1;
    auto doc = [&](const char* time, const char* title) {
      // A braced list is evaluated left to right, so id is already raised when the key is built:
      // record 1 gets /d/2. The keys still differ from each other.
      index.addRecord({0, 0, id++, {{"KEY", "/d/" + std::to_string(id)}, {"TITLE", cp(title)},
                                    {"BODY", cp("보고")}, {"TIME", time}}});
    };
    doc("20060115090000", "보고 하나");
    doc("20060120090000", "둘");
    doc("20060301090000", "셋");
    doc("20080110090000", "넷");
    // A time with a year but no month. It must not be counted, so 2008 shows one document and not
    // two.
    doc("2008", "짧은 시간");
    // Enough documents in one month for the count to need its thousands separator.
    for (int i = 0; i < 1200; i++) doc("20071105000000", "보고 많음");
    index.addRecord({1, 3, 9000, {{"KEY", "/m\\1"}, {"TYPE", "0"}, {"TITLE", cp("보고")},
                                  {"TIME", "20060201000000"}}});
  }
  // The modes are set after the caller's parameters and win over them. The default query is in the
  // body of each document of the first index, so a test that gives none counts them all.
  int months(std::map<std::string, std::string> p, std::string* body) {
    FakeConnection c;
    c.params = std::move(p);
    c.params["cgi_mode"] = "8";
    c.params["ajax_mode"] = "7";
    if (!c.params.count("ui_query")) c.params["ui_query"] = cp("보고");
    int r = handleRunRequest(c, services);
    *body = c.body;
    return r;
  }
  // The "MM월 (N)" texts of the blocks, in order.
  static std::vector<std::string> shown(const std::string& body) {
    std::vector<std::string> out;
    const std::string open = "&nbsp;&nbsp; ";
    // Each text runs from behind the opener to the next closing tag, which gives for example "01월
    // (2)".
    for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
      size_t start = at + open.size();
      out.push_back(body.substr(start, body.find("</a>", start) - start));
    }
    return out;
  }
  // A refused reset also answers 200, so the body's prefix is what tells: "00:" for done, "-1:"
  // and a message for not done.
  std::string reset() {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", "3"}};
    // Must follow the assignment above, which replaces the whole parameter map.
    c.ownFormPost();
    EXPECT_EQ(handleRunRequest(c, services), 200);
    return c.body;
  }
};

TEST_F(Months, EachYearCountsItsOwnMonths) {
  std::string body;
  ASSERT_EQ(months({{"ui_category", "1"}, {"open_item", "2006"}}, &body), 200);
  // The mail record of February 2006 lies in the other index and must not show up here.
  EXPECT_EQ(shown(body), (std::vector<std::string>{"01" + cp("월") + " (2)", "03" + cp("월") + " (1)"}));
  // A year with a month is accepted too, and comes back unchanged as the first argument of the
  // link.
  ASSERT_EQ(months({{"ui_category", "1"}, {"open_item", "200801"}}, &body), 200);
  EXPECT_EQ(shown(body), std::vector<std::string>{"01" + cp("월") + " (1)"});
  EXPECT_NE(body.find("data-call=\"SearchByDateUI\" data-arg1=\"200801\" data-arg2=\"01\""), std::string::npos)
      << body;
  EXPECT_EQ(body.find("javascript:"), std::string::npos) << body;
  EXPECT_EQ(body.find("style="), std::string::npos) << body;
  ASSERT_EQ(months({{"ui_category", "1"}, {"open_item", "2007"}}, &body), 200);
  EXPECT_EQ(shown(body), std::vector<std::string>{"11" + cp("월") + " (1,200)"});
  // Title matches only: "하나" is in one title.
  ASSERT_EQ(months({{"ui_category", "1"}, {"open_item", "2006"}, {"ui_query", cp("하나")},
                    {"search_range", "1"}}, &body), 200);
  EXPECT_EQ(shown(body), std::vector<std::string>{"01" + cp("월") + " (1)"});
  ASSERT_EQ(months({{"ui_category", "2"}, {"open_item", "2006"}}, &body), 200);
  EXPECT_EQ(shown(body), std::vector<std::string>{"02" + cp("월") + " (1)"});
}

TEST_F(Months, OtherCategoriesYearsAndFailures) {
  std::string body;
  // A category without a month table is no error: the answer is 200 with nothing in it.
  for (const char* category : {"0", "9", "-3"}) {
    ASSERT_EQ(months({{"ui_category", category}, {"open_item", "2006"}}, &body), 200);
    EXPECT_EQ(body, "") << category;
  }
  // Neither four nor six digits, or something besides digits: all refused, and the text is not
  // echoed.
  for (const char* item : {"2007<script>", "", "20", "2007'", "abcd", "1234567"}) {
    EXPECT_EQ(months({{"ui_category", "1"}, {"open_item", item}}, &body), 403) << item;
    EXPECT_EQ(body.find("script>"), std::string::npos);
  }
  // Both engine calls fail, so the result does not hang on which of them the page makes first.
  index.failCall("countFieldValues", "engine gone");
  index.failCall("submitQuery2", "engine gone");
  EXPECT_EQ(months({{"ui_category", "1"}, {"open_item", "2006"}}, &body), 500);
  EXPECT_EQ(body.rfind("-1:", 0), 0u) << body;
}

TEST_F(Months, TheResetSaysWhatTheLauncherDid) {
  const std::string first = "-1:" + cp("검색 목록 초기화는 \"작업하지 않을때 검색목록 만들기\"로 "
                                       "설정되었을때만 가능합니다.\n설정 변경후 다시 시도해주세요.");
  const std::string second = "-1:" + cp("검색 목록 초기화를 할 수 없습니다.\n잠시후 다시 이용해 주세요.");
  EXPECT_EQ(reset(), first);  // I20 missing
  setInt("SOFTWARE\\TQV\\Config\\Index", "I20", 0);
  EXPECT_EQ(reset(), first);
  // The setting is checked before the launcher is asked, so the two refusals above sent it
  // nothing.
  EXPECT_TRUE(answering.codes.empty());
  setInt("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
  EXPECT_EQ(reset(), "00:");
  answering.result = NOTIFY_NO_WINDOW;
  EXPECT_EQ(reset(), second);
  answering.result = NOTIFY_NO_ANSWER;
  EXPECT_EQ(reset(), second);
  answering.result = 0;
  answering.answer = -1;  // the launcher could not reach the indexer
  EXPECT_EQ(reset(), second);
  // One code each for the success, the missing window, the missing answer and the answer of -1.
  EXPECT_EQ(answering.codes, std::vector<int>(4, IPC_RESET_INDEX));
  // A reset from anything but our own page's post does nothing.
  FakeConnection c;
  c.params = {{"cgi_mode", "8"}, {"ajax_mode", "3"}};
  EXPECT_EQ(handleRunRequest(c, services), 403);
  // Still four: the refused request did not reach the launcher.
  EXPECT_EQ(answering.codes.size(), 4u);
}

}  // namespace
