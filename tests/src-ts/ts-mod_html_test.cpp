// HTML to plain text through the HTML filter module: the pages of the
// corpus in tests/data/html become the text beside them (CP949).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-html.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {


class Html : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.install_product(HTML_FILTER_MODULE_FILE);
    mod_html_init(&h_, dir_.path(), 4);
  }
  void TearDown() override { mod_html_free(&h_); }
  // With the text filter's buffer: the HTML length plus 32 bytes.
  std::string filter(const std::string& html, int* rc) {
    std::vector<char> out(html.size() + 32);
    int len = 0;
    *rc = mod_html_to_text(msg_, &h_, out.data(), (int)html.size() + 31, &len, html.data(),
                           (int)html.size());
    return std::string(out.data(), *rc == 0 ? len : 0);
  }
  ModuleDir dir_;
  C_HTML_FILTER_MODULE h_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Html, CorpusPagesBecomeTheirText) {
  for (const char* name : {"ascii", "korean-utf8", "korean-euckr"}) {
    SCOPED_TRACE(name);
    std::string base = std::string(TQV_SOURCE_DIR) + "/tests/data/html/" + name;
    int rc = -1;
    EXPECT_EQ(filter(read_whole_file(base + ".html"), &rc), read_whole_file(base + ".txt"));
    EXPECT_EQ(rc, 0) << msg_;
  }
}

TEST_F(Html, BrokenAndEmptyMarkupGiveWhatTextThereIs) {
  int rc;
  EXPECT_EQ(filter("", &rc), "");
  EXPECT_EQ(filter("<p>open <b>never closed", &rc), "open never closed");
  EXPECT_EQ(filter("no markup at all", &rc), "no markup at all");
  EXPECT_EQ(rc, 0);
}

TEST_F(Html, TheOutputStopsInsideItsCapacityOnAWholeCharacter) {
  // Five Korean syllables (two bytes each in CP949) into 7 bytes of room.
  std::string html = "\xea\xb0\x80\xea\xb0\x80\xea\xb0\x80\xea\xb0\x80\xea\xb0\x80";
  char out[16];
  int len = -1;
  ASSERT_EQ(mod_html_to_text(msg_, &h_, out, 7, &len, html.data(), (int)html.size()), 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::string(out, len), "\xb0\xa1\xb0\xa1\xb0\xa1");
}

}  // namespace
