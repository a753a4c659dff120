#include "sys/sy-utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SyUtf8, ValidAndInvalidForms) {
  struct Case {
    const char* what;
    std::string bytes;
    int valid;
  } cases[] = {
      {"empty", "", 1},
      {"ASCII", "title_1", 1},
      {"Korean", "\xEC\xA0\x9C\xEB\xAA\xA9", 1},  // 제목
      {"four bytes, U+10FFFF", "\xF4\x8F\xBF\xBF", 1},
      {"two bytes, U+0080", "\xC2\x80", 1},
      {"lone continuation", "a\x80", 0},
      {"overlong slash", "\xC0\xAF", 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"F5 lead", "\xF5\x80\x80\x80", 0},
      {"cut at the end", "ab\xEC\xA0", 0},
      {"lead then ASCII", "\xEC" "a" "\xA0", 0},
      {"code page 949", "\xC1\xA6\xB8\xF1", 0},  // 제목 in CP949
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sy_utf8_valid(c.bytes.data(), c.bytes.size()), c.valid);
  }
  // The length given bounds the read: a sequence cut by it is invalid even
  // when the bytes after would complete it.
  const char whole[] = "\xEC\xA0\x9C";
  EXPECT_EQ(sy_utf8_valid(whole, 2), 0);
  EXPECT_EQ(sy_utf8_valid(whole, 3), 1);
}

}  // namespace
