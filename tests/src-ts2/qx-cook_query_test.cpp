// Query cooking: the keyword text laid out from the terms of the language
// module (a stand-in that cuts at blanks) within its size, the module's
// failures passed on, and the export's defaults.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-ucc.h"
#include "src-ts2/qx-cook-query.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

// Terms as a module hands them: each text in a block of exactly its own
// bytes and NUL, so that a read past it is seen by the sanitizer.
struct Terms {
  std::vector<std::vector<char>> texts;
  std::vector<_term_data> records;
  void add(const char* text, int stated_length) {
    texts.emplace_back(text, text + strlen(text) + 1);
    records.push_back({nullptr, stated_length, 1, nullptr, nullptr});
  }
  void add(const char* text) { add(text, (int)strlen(text)); }
  _term_data* get() {
    for (size_t i = 0; i < records.size(); i++) records[i].text = texts[i].data();
    return records.data();
  }
};

// The keyword text written for the terms into `size` bytes, checking that
// nothing past the size was touched.
std::string laid_out(Terms& t, int size) {
  std::vector<char> buffer((size_t)size + 16, '#');
  int room = size;
  T_COOK_TEXT c = {buffer.data(), &room};
  cook_term_callback(t.get(), (int)t.records.size(), &c);
  for (size_t i = (size_t)size; i < buffer.size(); i++) EXPECT_EQ(buffer[i], '#') << "written past the size";
  return std::string(buffer.data(), strnlen(buffer.data(), (size_t)size));
}

TEST(CookTerms, KeywordsAreWrittenWhileTheyFitAndTheFirstMisfitEndsTheText) {
  struct {
    std::vector<const char*> words;
    int size;
    const char* text;
  } cases[] = {
      // "ab" needs 0 + 2 + 2 = 4, "cd" then 3 + 2 + 2 = 7.
      {{"ab", "cd"}, 6, "ab"},
      {{"ab", "cd"}, 7, "ab cd"},
      {{"ab", "cd"}, 4, "ab"},
      {{"ab", "cd"}, 3, ""},
      {{"ab", "cd"}, 1, ""},
      // A keyword that does not fit is not cut, and none after it is taken.
      {{"ab", "longword", "cd"}, 10, "ab"},
      {{"ab", "longword", "cd"}, 13, "ab longword"},
      {{"\xC7\xD1\xB1\xB9", "\xB0\xCB\xBB\xF6"}, 16, "\xC7\xD1\xB1\xB9 \xB0\xCB\xBB\xF6"},  // Korean words
      {{}, 8, ""},
  };
  for (auto& c : cases) {
    Terms t;
    for (const char* w : c.words) t.add(w);
    EXPECT_EQ(laid_out(t, c.size), c.text) << c.size;
  }
}

TEST(CookTerms, AStatedLengthNeverLeadsPastTheTermOrTheSize) {
  // Shorter than the text: that many bytes. Longer than the text: the text
  // up to its NUL, and the room is counted for the stated length.
  Terms t;
  t.add("abcdef", 3);
  t.add("xy", 40);
  EXPECT_EQ(laid_out(t, 8), "abc");
  EXPECT_EQ(laid_out(t, 64), "abc xy");
  // Records without a text or with no length give no keyword.
  Terms u;
  u.add("a");
  u.records.push_back({nullptr, 5, 1, nullptr, nullptr});
  u.texts.push_back({'\0'});
  u.add("b", -4);
  u.add("c");
  std::vector<char> buffer(16, '#');
  int room = 16;
  T_COOK_TEXT c = {buffer.data(), &room};
  _term_data* r = u.get();
  r[1].text = nullptr;
  cook_term_callback(r, 4, &c);
  EXPECT_STREQ(buffer.data(), "a c");
}

TEST(CookTerms, ASecondCallStartsTheTextAgain) {
  Terms a, b;
  a.add("first");
  a.add("words");
  b.add("new");
  std::vector<char> buffer(32, '#');
  int room = 32;
  T_COOK_TEXT c = {buffer.data(), &room};
  cook_term_callback(a.get(), 2, &c);
  cook_term_callback(b.get(), 1, &c);
  EXPECT_STREQ(buffer.data(), "new");
  cook_term_callback(nullptr, 0, &c);
  EXPECT_STREQ(buffer.data(), "");
}

class Cook : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    ts_conf()->lang[1].mbcs_stop_level = 1;
    ts_conf()->lang[5].mbcs_stop_level = 1;
    modules_.dir.install_product(UCC_MODULE_FILE);
  }
  void TearDown() override {
    modules_.stop();
    conf_finalize();
  }
  void start_with(const char* fixture, const char* as) {
    modules_.dir.install_fixture(fixture, as);
    ASSERT_EQ(modules_.start(msg_), 0) << msg_;
  }
  KernelModules modules_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Cook, UserQueriesBecomeTheirKeywordsInOneBoundedText) {
  start_with("lang_standin", "vrx005.mod");
  struct {
    const char* query;
    int size;
    int mode;
    const char* text;
  } cases[] = {
      {"engine of korean", 64, COOK_MODE_QUERY_STRING, "engine of korean"},
      {"  spaced    words  ", 64, COOK_MODE_QUERY_STRING, "spaced words"},
      {"engine of korean", 64, COOK_MODE_HIGHLIGHTING, "engine of korean"},
      {"engine of korean", 7, 5, ""},  // "engine" needs 8
      {"ab cd", 6, COOK_MODE_QUERY_STRING, "ab"},
      {"ab cd", 7, COOK_MODE_QUERY_STRING, "ab cd"},
      {"engine of korean", 12, COOK_MODE_QUERY_STRING, "engine of"},
      {"\xC7\xD1\xB1\xB9 \xB0\xCB\xBB\xF6", 32, COOK_MODE_QUERY_STRING,
       "\xC7\xD1\xB1\xB9 \xB0\xCB\xBB\xF6"},  // Korean words
      {"", 16, COOK_MODE_QUERY_STRING, ""},
      {"   ", 16, COOK_MODE_HIGHLIGHTING, ""},
  };
  for (auto& c : cases) {
    std::vector<char> text((size_t)c.size + 8, '#');
    int length = -1;
    ASSERT_EQ(cook_user_query(msg_, 0, text.data(), &length, c.query, c.size, c.mode, 1, 1, 0), 0)
        << msg_ << " " << c.query;
    EXPECT_STREQ(text.data(), c.text) << c.query << " " << c.size;
    EXPECT_EQ(length, (int)strlen(c.text));
    for (size_t i = (size_t)c.size; i < text.size(); i++) EXPECT_EQ(text[i], '#');
  }
}

TEST_F(Cook, FailuresAreTheModulesAndLeaveTheLengthZero) {
  start_with("lang_standin", "vrx005.mod");
  char text[32] = "old";
  int length = -1;
  EXPECT_EQ(cook_user_query(msg_, 0, text, &length, "a b", sizeof text, 1, 99, 1, 0), -1);
  EXPECT_STREQ(msg_, "unknown internal language code 99. (C49851)");
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(text, "");
  // A language whose module is not there.
  length = -1;
  EXPECT_EQ(cook_user_query(msg_, 0, text, &length, "a b", sizeof text, 1, 5, 1, 0), -1);
  EXPECT_STREQ(msg_, "Universal language module not installed.");
  EXPECT_EQ(length, 0);
  // No keyword text: nothing is done at all.
  length = -1;
  EXPECT_EQ(cook_user_query(msg_, 0, nullptr, &length, "a b", 32, 1, 1, 1, 0), 0);
  EXPECT_EQ(length, -1);
  // No room for even the NUL, and no text.
  EXPECT_EQ(cook_user_query(msg_, 0, text, &length, "a b", 0, 1, 1, 1, 0), -1);
  EXPECT_STREQ(msg_, "invalid keyword text size 0.");
  EXPECT_EQ(cook_user_query(msg_, 0, text, &length, nullptr, 32, 1, 1, 1, 0), -1);
  EXPECT_STREQ(msg_, "invalid text for keyword extraction.");
}

TEST_F(Cook, TheExportPutsInTheConfiguredLanguageAndCharset) {
  start_with("lang_universal", "vrx064.mod");
  char err[SY_MSG_SIZE] = "";
  char text[32];
  int length = -1;
  char query[] = "some words";
  // Universal is the only module there: language 0 reaches it only when it
  // is the configured language.
  ts_conf()->language = 1;
  EXPECT_EQ(ts2_session_cook_user_query(err, 0, text, &length, query, sizeof text, 1, 0, 0, 0), -1);
  EXPECT_STREQ(err, "Korean language module not installed.");
  ts_conf()->language = 5;
  EXPECT_EQ(ts2_session_cook_user_query(err, 12345, text, &length, query, sizeof text, 1, 0, 0, 0), 0) << err;
  EXPECT_STREQ(text, "some words");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(ts2_session_cook_user_query(err, 0, text, &length, query, sizeof text, 0, 5, 1, 0), 0) << err;
  EXPECT_STREQ(text, "some words");
  EXPECT_EQ(ts2_session_cook_user_query(nullptr, 0, text, &length, query, sizeof text, 1, 5, 1, 0), -1);
}

}  // namespace
