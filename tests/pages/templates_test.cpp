// The product's templates rendered by the entry: what a person sees, and
// request texts that try to break out of their place.
#include <stdlib.h>

#include <algorithm>

#include "tests/pages/page-fixture.h"
#include "websupport/ws-scramble.h"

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

std::string hex(const std::string& t) {
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

// Every title="..." of the page, as written.
std::vector<std::string> titleAttributes(const std::string& page) {
  std::vector<std::string> out;
  for (size_t at = page.find(" title=\""); at != std::string::npos; at = page.find(" title=\"", at + 1)) {
    size_t start = at + 8, end = page.find('"', start);
    out.push_back(page.substr(start, end - start));
  }
  return out;
}

// One item of each kind that a person opens from its title, all holding
// the word; the titles long enough for a tip and with quotes in them.
class ResultPages : public Templates {
 protected:
  void SetUp() override {
    Templates::SetUp();
    for (const char* s : {"I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"})
      setInt("SOFTWARE\\TQV\\Config\\Index", s, 1);
    const std::string t = cp("배터리 교체 \"안내\" 'A' 문서의 아주 긴 제목입니다 여기까지");
    index.addRecord({0, 0, 1, {{"KEY", "/home/kim/doc 'a'.doc"}, {"TITLE", t}, {"BODY", cp("배터리")},
                               {"EXT", "DOC"}, {"EXT_INT", "DOC"}, {"TIME", "20070627143500"}, {"SIZE", "1"}}});
    index.addRecord({0, 5, 2, {{"KEY", "/home/kim/chat/log 'b'"}, {"TITLE", t}, {"BODY", cp("배터리")},
                               {"TIME", "20070627143500"}, {"SIZE", "1"}}});
    index.addRecord({1, 3, 3, {{"KEY", "/m/box\\3"}, {"TITLE", t}, {"TYPE", "0"}, {"BODY", cp("배터리")},
                               {"SENDER", "kim###kim@example.com"}, {"TIME", "20070627143500"},
                               {"SIZE", "1"}}});
    plain = cp("배터리 교체 &quot;안내&quot; &#39;A&#39; 문서의 아주 긴 제목입니다 여기까지");
  }
  std::string search(const char* category) {
    return page({{"cgi_mode", "0"}, {"cgi_target", "1"}, {"ui_category", category},
                 {"ui_query", cp("배터리")}});
  }
  std::string plain;  // the title as its attribute must carry it
};

// A title's tip is the plain name with its quotes, escaped for the
// attribute: no highlight markup in it, nothing of the name dropped.
TEST_F(ResultPages, TitleAttributesCarryThePlainNameEscaped) {
  for (const char* category : {"1", "7", "2"}) {
    std::string body = search(category);
    std::vector<std::string> titles = titleAttributes(body);
    EXPECT_NE(std::find(titles.begin(), titles.end(), plain), titles.end()) << category << "\n" << body;
    for (const std::string& t : titles) EXPECT_EQ(t.find('<'), std::string::npos) << category << ": " << t;
  }
}

// The messenger title opens its conversation by the obscured key, as a
// document's title does; mail opens by its own obscured key.
TEST_F(ResultPages, TitlesOpenByTheObscuredKey) {
  EXPECT_NE(search("7").find("data-call=\"OpenItem\" data-arg1=\"" + hex("/home/kim/chat/log 'b'") + "\""),
            std::string::npos);
  EXPECT_NE(search("1").find("data-call=\"OpenItem\" data-arg1=\"" + hex("/home/kim/doc 'a'.doc") + "\""),
            std::string::npos);
  EXPECT_NE(search("2").find("data-call=\"OpenItem_M\" data-arg1=\"" + hex("/m/box\\3") + "\""),
            std::string::npos);
}

// The overview lists each item as the same link its category's page has,
// with the preview beside it where that page has one.
TEST_F(ResultPages, OverviewEntriesOpenAndPreviewAsTheirCategoryPages) {
  std::string body = search("0");
  struct {
    const char* call;
    std::string key;
    const char* preview;  // preview_type and id of the entry
  } entries[] = {
      {"OpenItem", hex("/home/kim/doc 'a'.doc"), "preview_type=1&amp;preview_id=1&amp;"},
      {"OpenItem", hex("/home/kim/chat/log 'b'"), "preview_type=7&amp;preview_id=2&amp;"},
      {"OpenItem_M", hex("/m/box\\3"), "preview_type=2&amp;preview_id=3&amp;"},
  };
  for (const auto& e : entries) {
    size_t link = body.find("data-call=\"" + std::string(e.call) + "\" data-arg1=\"" + e.key + "\"");
    EXPECT_NE(link, std::string::npos) << e.call << " " << e.key << "\n" << body;
    EXPECT_NE(body.find(e.preview, link), std::string::npos) << e.preview;
  }
  // The folder of a document opens as on its page.
  EXPECT_NE(body.find("data-call=\"OpenItem_J\" data-arg1=\"" + hex("/home/kim/doc 'a'.doc") + "\""),
            std::string::npos);
}

}  // namespace
