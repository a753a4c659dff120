// The detail page: the request echo only, its missing template, and
// request texts that try to leave their place in the product's template.
#include "tests/pages/page-fixture.h"

namespace {

using namespace pagetest;

class Detail : public PageWorld {
 protected:
  // cgi_mode is set after the caller's parameters are moved in, so a test cannot send the request
  // to another page by passing its own. The status 200 is expected for the error page too, so a
  // test has to tell the pages apart by their body.
  std::string run(std::map<std::string, std::string> params) {
    FakeConnection c;
    c.params = std::move(params);
    c.params["cgi_mode"] = "1";
    EXPECT_EQ(handleRunRequest(c, services), 200);
    return c.body;
  }
};

TEST_F(Detail, SeesTheSearchPagesEchoNames) {
  writeFile("html/tqv_detail.html", "detail:" + dump({"open_item", "cgi_target", "target_str",
                                                      "ui_query", "search_folder"}, true));
  writeDumpTemplates({}, {"error_message"}, {});
  std::string page = run({{"open_item", "7"}, {"cgi_target", "1"}, {"ui_category", "3"},
                          {"ui_query", "report"}, {"search_folder", "/home"}});
  EXPECT_EQ(page, "detail:open_item=7;cgi_target=1;target_str=" + cp("내컴퓨터") +
                      ";ui_query=report;search_folder=/home;tabs=0,1,2,3*,4,5,6,7,8,;");
  EXPECT_EQ(index.openHandles(), 0);
  // No template: the entry's error page with an empty message.
  std::filesystem::remove(root + "/html/tqv_detail.html");
  // rfind with position 0 matches only at the start, so this is a prefix test: what the error
  // template dumps after the empty message is left open.
  EXPECT_EQ(run({}).rfind("error:error_message=;", 0), 0u);
}

TEST_F(Detail, RequestTextsStayTextInTheProductTemplate) {
  installTemplates();
  const std::string payload = "\"'><b id=pwned>x</b><script>document.title='PWNED'</script>";
  for (const char* field : {"open_item", "ui_query", "search_query", "search_folder",
                            "search_s_date", "search_e_date", "cgi_target", "ui_category"}) {
    std::string page = run({{"cgi_target", "1"}, {field, payload}});
    EXPECT_EQ(page.find("<b id=pwned>"), std::string::npos) << field << "\n" << page;
    EXPECT_EQ(page.find("<script>document"), std::string::npos) << field;
    // An error page would pass the two checks above without showing the payload at all, so the
    // template's own class proves that the detail page was rendered.
    EXPECT_NE(page.find("class=\"tqv-detail\""), std::string::npos) << field << "\n" << page;
  }
}

}  // namespace
