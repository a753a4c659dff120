// ts2_session_cook_user_query over the public header: a kernel whose data
// location holds a stand-in Korean language module (cutting at blanks), its
// keywords in a bounded text, the configured language in place of 0, and
// the failures.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

class CookQuery : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    use_standin_modules("[KOREAN]\nMBCS_STOP_LEVEL = 1\n");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
  }
  // The cooked text, or "error: " and the message.
  std::string cook(const char* query, int size, int mode = 1, int language = 0, int* length_out = nullptr) {
    // Eight guard bytes follow the room the export is told about, and each must still be '#'
    // afterwards. With size 0 the buffer is all guard, so not one byte may be written.
    std::vector<char> text((size_t)size + 8, '#');
    int length = -1;
    std::string q = query;
    int r = ts2_session_cook_user_query(msg_, 0, text.data(), &length, q.data(), size, mode, language, 0, 0);
    for (size_t i = (size_t)size; i < text.size(); i++) EXPECT_EQ(text[i], '#') << query;
    if (length_out) *length_out = length;
    if (r < 0) {
      EXPECT_EQ(length, 0);
      return std::string("error: ") + msg_;
    }
    EXPECT_EQ(length, (int)strlen(text.data()));
    return text.data();
  }
  char msg_[1024] = "";
};

TEST_F(CookQuery, AUserQueryBecomesItsKeywords) {
  // The bound drops whole keywords. "engine of korean" in 12 bytes gives "engine of", and "ab cd"
  // in 6 gives "ab", although its five characters and a terminator would come to 6.
  struct {
    const char* query;
    int size;
    int mode;
    const char* text;
  } cases[] = {
      {"engine of korean", 64, 1, "engine of korean"},
      {"engine of korean", 64, 0, "engine of korean"},
      {"  many   blanks  ", 64, 1, "many blanks"},
      {"engine of korean", 12, 1, "engine of"},
      {"ab cd", 6, 1, "ab"},
      {"\xC7\xD1\xB1\xB9 \xB0\xCB\xBB\xF6", 32, 1, "\xC7\xD1\xB1\xB9 \xB0\xCB\xBB\xF6"},  // Korean words
      {"", 8, 1, ""},
  };
  for (auto& c : cases) EXPECT_EQ(cook(c.query, c.size, c.mode), c.text) << c.query << " " << c.size;
  int length = -1;
  EXPECT_EQ(cook("engine of korean", 64, 1, 1, &length), "engine of korean");
  EXPECT_EQ(length, 16);
}

TEST_F(CookQuery, FailuresAreReported) {
  EXPECT_EQ(cook("a b", 16, 1, 99), "error: unknown internal language code 99. (C49851)");
  EXPECT_EQ(cook("a b", 16, 1, 5), "error: Universal language module not installed.");
  EXPECT_EQ(cook("a b", 0), "error: invalid keyword text size 0.");
  char text[8];
  int length = -1;
  char query[] = "a b";
  EXPECT_EQ(ts2_session_cook_user_query(nullptr, 0, text, &length, query, sizeof text, 1, 0, 0, 0), -1);
  EXPECT_EQ(ts2_session_cook_user_query(msg_, 0, text, &length, nullptr, sizeof text, 1, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "invalid text for keyword extraction.");
}

}  // namespace
