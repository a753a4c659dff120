// The product's templates rendered by the entry: what a person sees, and
// request texts that try to break out of their place.
#include "tests/pages/page-fixture.h"

namespace {

using pagetest::cp;
using pagetest::FakeConnection;
using pagetest::PageWorld;

class Templates : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    installTemplates();
  }
  std::string page(std::map<std::string, std::string> params, bool lockOn = false) {
    if (lockOn) setText("SOFTWARE\\TQV\\Config\\Lock", "L1", "abcdefgONhijklmn", true);
    FakeConnection c;
    c.params = std::move(params);
    EXPECT_EQ(handleRunRequest(c, services), 200);
    return c.body;
  }
};

TEST_F(Templates, StartPageShowsTheTabsInTheUsersOrder) {
  setText("SOFTWARE\\TQV\\Config\\View", "V4", "5;1;");
  std::string body = page({{"cgi_mode", "9"}});
  size_t all = body.find(">" + cp("전체검색") + "<"), music = body.find(">" + cp("음악") + "<"),
         docs = body.find(">" + cp("문서") + "<");
  ASSERT_NE(all, std::string::npos) << body;
  ASSERT_NE(music, std::string::npos);
  ASSERT_NE(docs, std::string::npos);
  EXPECT_LT(all, music);
  EXPECT_LT(music, docs);
  // Each tab's width is a class of the style sheet, never a style of its own.
  EXPECT_NE(body.find("class=\"tab selected tw54\" data-category=\"0\""), std::string::npos) << body;
  EXPECT_EQ(body.find("style="), std::string::npos);
  EXPECT_NE(body.find("<meta charset=\"euc-kr\">"), std::string::npos);
  EXPECT_NE(body.find("name=\"ui_query\""), std::string::npos);
}

TEST_F(Templates, RequestTextsStayInTheirPlace) {
  const std::string payloads[] = {
      "\"><img src=x onerror=\"document.title='PWNED'\">",
      "</script><script>document.title='PWNED'</script>",
      "';document.title='PWNED';'",
  };
  for (const std::string& p : payloads) {
    std::vector<std::string> bodies = {
        page({{"cgi_mode", "9"}, {"open_item", p}, {"ui_query", p}}),
        page({{"cgi_mode", "11"}, {"open_item", p}, {"ui_query", p}, {"search_folder", p}}),
        page({{"cgi_mode", "0"}, {"ui_query", p}, {"mail_sender", p}}, true),
    };
    for (const std::string& b : bodies) {
      EXPECT_EQ(b.find("<img src=x"), std::string::npos) << b;
      EXPECT_EQ(b.find("<script>document"), std::string::npos) << b;
      EXPECT_EQ(b.find("';document"), std::string::npos) << b;
    }
    // The lock form carries the search back, encoded.
    EXPECT_NE(bodies[2].find("name=\"mail_sender\" value=\"" + std::string(
                  p[0] == '"' ? "&quot;&gt;&lt;img" : p[0] == '<' ? "&lt;/script&gt;" : "&#39;;document")),
              std::string::npos)
        << bodies[2];
  }
}

}  // namespace
