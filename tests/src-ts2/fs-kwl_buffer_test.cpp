// The keyword list buffer and the keyword-list subtraction.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "src-ts2/fs-kwl-buffer.h"
#include "sys/sy-msg.h"

namespace {

// Each test gets its own list and message area. The destructor frees the list even when a failed
// ASSERT leaves the test early, and text() returns a copy, so a compared value does not depend on
// later changes to the buffer.
struct Buffer {
  C_KEYWORD_LIST_BUFFER b;
  char msg[SY_MSG_SIZE] = {0};
  Buffer() { kwbuf_init(&b); }
  ~Buffer() { kwbuf_free(&b); }
  std::string text() const { return kwbuf_text(&b); }
};

TEST(KeywordListBuffer, AppendsWordsOneBlankApart) {
  Buffer k;
  EXPECT_EQ(k.text(), "");
  ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, "a"), 0);
  EXPECT_EQ(k.text(), "a");
  EXPECT_EQ(k.b.used, 1);
  // The length decides, not the terminator: 2 takes "bc" out of "bcd". The count goes from 1 to 4,
  // one for the blank and two for the letters; the terminator is not counted.
  ASSERT_EQ(kwbuf_append(&k.b, k.msg, "bcd", 2), 0);
  EXPECT_EQ(k.text(), "a bc");
  EXPECT_EQ(k.b.used, 4);
  // A null text succeeds and adds nothing, not even the separating blank.
  ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, nullptr), 0);
  EXPECT_EQ(k.b.used, 4);
  // Clearing keeps the text allocated and empties it.
  const int32_t cap = k.b.capacity;
  kwbuf_clear(&k.b);
  EXPECT_EQ(k.b.capacity, cap);
  EXPECT_EQ(k.text(), "");
  ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, "z"), 0);
  EXPECT_EQ(k.text(), "z");
}

TEST(KeywordListBuffer, GrowsKeepingWhatItHolds) {
  Buffer k;
  std::string want;
  // The words take 8,890 bytes and the blanks between them 1,999, so 10,889 bytes must survive the
  // growth in order.
  for (int i = 0; i < 2000; i++) {
    std::string w = "w" + std::to_string(i);
    ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, w.c_str()), 0) << k.msg;
    want += (i ? " " : "") + w;
  }
  EXPECT_EQ(k.text(), want);
  EXPECT_EQ(k.b.used, (int32_t)want.size());
  EXPECT_GT(k.b.capacity, k.b.used);
}

TEST(KeywordListBuffer, SizesBeyond32BitsAreRefused) {
  Buffer k;
  ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, "keep"), 0);
  // INT32_MAX still fits the 32-bit fields and is refused all the same. 1 << 33 has 32 zero low
  // bits, so a size narrowed before the check would pass as 0.
  EXPECT_EQ(kwbuf_reserve(&k.b, k.msg, (int64_t)0x7fffffff), -1);
  EXPECT_NE(strstr(k.msg, "(C85131)"), nullptr) << k.msg;
  EXPECT_EQ(kwbuf_reserve(&k.b, k.msg, (int64_t)1 << 33), -1);
  EXPECT_EQ(kwbuf_append(&k.b, k.msg, "x", -1), -1);
  EXPECT_EQ(k.text(), "keep");
}

TEST(KeywordListBuffer, NextWordCutsAtAnySeparator) {
  char text[] = "  one\ttwo\r\nthree ";
  char* cursor = text;
  std::string got;
  // The call itself moves the cursor, and null ends the loop. Leading and trailing blanks and the
  // "\r\n" pair yield no empty words.
  for (char* w; (w = kwbuf_next_word(&cursor)) != nullptr;) got += std::string("[") + w + "]";
  EXPECT_EQ(got, "[one][two][three]");
  EXPECT_EQ(kwbuf_next_word(&cursor), nullptr);
}

TEST(KeywordListBuffer, UniqueKeepsFirstOfEachWord) {
  struct Case {
    const char* words;  // appended one by one after cutting at blanks
    const char* want;
  } cases[] = {
      {"x y x z y", "x y z"},
      {"a", "a"},
      {"ab a ab abc a", "ab a abc"},
  };
  for (const Case& c : cases) {
    Buffer k;
    std::string s = c.words;
    for (size_t p = 0; p < s.size();) {
      size_t e = s.find(' ', p);
      // The last word has no blank after it; p then becomes size + 1, which ends the loop.
      if (e == std::string::npos) e = s.size();
      ASSERT_EQ(kwbuf_append(&k.b, k.msg, s.data() + p, (int32_t)(e - p)), 0);
      p = e + 1;
    }
    ASSERT_EQ(kwbuf_unique(&k.b, k.msg), 0) << k.msg;
    EXPECT_EQ(k.text(), c.want) << c.words;
    EXPECT_EQ(k.b.used, (int32_t)strlen(c.want));
  }
  // Runs of tabs and line ends inside one appended text are separators too.
  Buffer k;
  ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, "x\t\ty\nx  z\r\ny"), 0);
  ASSERT_EQ(kwbuf_unique(&k.b, k.msg), 0);
  EXPECT_EQ(k.text(), "x y z");
  // Nothing held: nothing happens.
  Buffer e;
  EXPECT_EQ(kwbuf_unique(&e.b, e.msg), 0);
  EXPECT_EQ(e.text(), "");
}

TEST(KeywordListBuffer, UniqueLooksAtTheFirst256WordsOnly) {
  Buffer k;
  std::string want;
  for (int i = 0; i < 300; i++) {
    std::string w = "w" + std::to_string(i % 200);
    ASSERT_EQ(kwbuf_append_text(&k.b, k.msg, w.c_str()), 0);
  }
  // Words 0..255: w0..w199 then w0..w55 again; 256..299 are dropped.
  for (int i = 0; i < 200; i++) want += (i ? " w" : "w") + std::to_string(i);
  ASSERT_EQ(kwbuf_unique(&k.b, k.msg), 0);
  EXPECT_EQ(k.text(), want);
  Buffer d;
  std::string all;
  // In the list above, words 256..299 are w56..w99, repeats in any case. Here all 300 words
  // differ, so the result shows the limit itself: d0..d255 stay.
  for (int i = 0; i < 300; i++) {
    std::string w = "d" + std::to_string(i);
    ASSERT_EQ(kwbuf_append_text(&d.b, d.msg, w.c_str()), 0);
    if (i < 256) all += (i ? " " : "") + w;
  }
  ASSERT_EQ(kwbuf_unique(&d.b, d.msg), 0);
  EXPECT_EQ(d.text(), all);
}

// A removed word takes the blank after it along, so "a b c" less "c" leaves "a b " with its
// trailing blank. The second argument may hold several words, and every occurrence of each goes.
TEST(KeywordListSubtract, RemovesWholeWordsOnly) {
  struct Case {
    const char* list;
    const char* words;
    const char* want;
  } cases[] = {
      {"alpha beta alphabet beta", "beta", "alpha alphabet "},
      {"alpha beta alphabet beta", "alpha", "beta alphabet beta"},
      {"alpha beta alphabet beta", "beta alpha", "alphabet "},
      {"a b c", "b", "a c"},
      {"a b c", "c", "a b "},
      {"abc", "b", "abc"},
      {"x x x", "x", ""},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    // The subtraction edits the list in place, so each case works on a writable copy.
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.list);
    EXPECT_EQ(kwlist_subtract(buf, c.words), 0);
    EXPECT_STREQ(buf, c.want) << c.list << " - " << c.words;
  }
  char buf[] = "a b";
  EXPECT_EQ(kwlist_subtract(buf, nullptr), 0);
  EXPECT_STREQ(buf, "a b");
  EXPECT_EQ(kwlist_subtract(nullptr, "a"), 0);
}

}  // namespace
