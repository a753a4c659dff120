// The user-query builder: search and select items with their limits, the
// select conditions of one field joined by AND, NOT LIKE turned into a
// removal of its own, the tail text and the word filter of an item.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "src-ts2/qx-cook-builder.h"
#include "sys/sy-msg.h"
#include "tests/tqv-test-scratch.h"

namespace {

// Builds user queries item by item and reads them back through qitem_get to check what was stored.
// The fixture gives each test a fresh builder, with its error text in msg_, and destroys it
// afterwards. Select conditions go in through add_select, which hands over a writable copy because
// the builder overwrites a NOT in place, and keeps that copy in last_condition_. Search items,
// select items, the single query and the tail are kept apart, and a reset clears the first two and
// the tail. The file size test at the end needs only a scratch folder.
class Builder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gneva_builder_create(&b_, msg_), 0) << msg_; }
  // Runs even when the assertion in SetUp has failed, so the destroy call must also cope with a
  // builder whose creation did not succeed.
  void TearDown() override { gneva_builder_destroy(&b_); }
  // Outputs that are not wanted are passed as null. The returned string is a copy, so it stays
  // valid when the builder changes later.
  static std::string value_of(const T_QUERY_ITEM& it) {
    const char* v = nullptr;
    qitem_get(&it, nullptr, &v, nullptr, nullptr, nullptr, nullptr);
    return v;
  }
  static std::string index_of(const T_QUERY_ITEM& it) {
    const char* i = nullptr;
    qitem_get(&it, &i, nullptr, nullptr, nullptr, nullptr, nullptr);
    return i;
  }
  int add_select(const char* field, const char* condition, int not_flag) {
    std::string copy = condition;
    // The text is edited within its own length: the string object keeps its size, so a NOT that
    // was blanked shows up as spaces in last_condition_.
    int r = gneva_add_select_query(&b_, msg_, field, copy.data(), not_flag);
    last_condition_ = copy;
    return r;
  }
  C_USER_QUERY_BUILDER b_;
  std::string last_condition_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Builder, SelectConditionsOfOneFieldJoinByAndAndRemovalsStandAlone) {
  struct {
    const char* field;
    const char* condition;
    int not_flag;
  } adds[] = {
      {"title", "title = 'a'", 0},
      {"body", "body like 'x%'", 0},
      {"title", "title = 'b'", 0},
      {"title", "title NOT LIKE 'c%'", 0},   // becomes a removal
      {"title", "title = 'd'", 0},           // joins the first, not the removal
      {"body", "body not  like 'y%'", 1},    // NOT LIKE with the NOT flag: kept
      {"Title", "Title = 'e'", 0},           // names compare exactly
      {"body", "body = 'z'", 1},             // a removal by the caller's flag
      {"note", "note not like 'q'", 0},
      {"note", "note = 'r'", 0},             // a removal of the field comes first
  };
  // Ten additions give seven items. The conditions 'a', 'b' and 'd' on title share item 0,
  // although the removal of 'c%' became item 2 before 'd' arrived. NOT LIKE together with the
  // caller's NOT flag cancels out, so 'y%' joins the plain body item 1 with kind 0.
  for (auto& a : adds) ASSERT_EQ(add_select(a.field, a.condition, a.not_flag), 0) << msg_;
  struct {
    const char* field;
    const char* value;
    int kind;
  } items[] = {
      {"title", "title = 'a'  AND  title = 'b'  AND  title = 'd'", 0},
      {"body", "body like 'x%'  AND  body      like 'y%'", 0},
      {"title", "title     LIKE 'c%'", 1},
      {"Title", "Title = 'e'", 0},
      {"body", "body = 'z'", 1},
      {"note", "note     like 'q'", 1},
      {"note", "note = 'r'", 0},
  };
  // Must hold before the loop, which reads seven entries of the array.
  ASSERT_EQ(b_.select_count, 7);
  for (int i = 0; i < 7; i++) {
    // The numbers start at -1, a value no item here holds, so an output that qitem_get left
    // unwritten would fail the comparison.
    int method = -1, kind = -1, a = -1, c = -1;
    const char *index = nullptr, *value = nullptr;
    qitem_get(&b_.select[i], &index, &value, &method, &kind, &a, &c);
    EXPECT_STREQ(index, items[i].field) << i;
    EXPECT_STREQ(value, items[i].value) << i;
    EXPECT_EQ(kind, items[i].kind) << i;
    EXPECT_EQ(method, USER_QUERY_METHOD_SELECT);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 0);
  }
  EXPECT_EQ(b_.search_count, 0);
}

TEST_F(Builder, NotLikeIsFoundOnlyRightAfterTheFirstWord) {
  struct {
    const char* condition;
    const char* written;
    int kind;
  } cases[] = {
      {"f not like 'a'", "f     like 'a'", 1},
      {"  f NoT LiKe 'a'", "  f     LiKe 'a'", 1},
      {"f notlike 'a'", "f    like 'a'", 1},
      {"f like 'not like'", "f like 'not like'", 0},
      {"f = 'x' not like", "f = 'x' not like", 0},
      {"f nothing", "f nothing", 0},
  };
  for (auto& c : cases) {
    // Every case uses the field f, so without the reset the second condition would be joined to
    // the first instead of getting an item of its own.
    gneva_builder_reset(&b_);
    ASSERT_EQ(add_select("f", c.condition, 0), 0) << msg_;
    // The three letters of NOT turn into three blanks and nothing moves: "f not like" keeps its
    // two blanks and gets five in all, "f notlike" gets four. The caller's buffer and the stored
    // value show the same text.
    EXPECT_EQ(last_condition_, c.written) << c.condition;
    ASSERT_EQ(b_.select_count, 1);
    EXPECT_EQ(value_of(b_.select[0]), c.written);
    EXPECT_EQ(b_.select[0].kind, c.kind) << c.condition;
  }
}

TEST_F(Builder, TheLimitsRefuseTheNextItemAndKeepWhatIsThere) {
  for (int i = 0; i < USER_QUERY_MAX_SEARCH; i++) {
    std::string words = "w" + std::to_string(i);
    // Search queries on one field are not joined as select conditions are: each call takes a new
    // item. Kind and the two numbers derive from i, so item 13 must read back as 1, 13 and -13.
    ASSERT_EQ(gneva_add_search_query(&b_, msg_, "body", words.c_str(), 3, i % 2, i, -i), 0) << msg_;
  }
  EXPECT_EQ(gneva_add_search_query(&b_, msg_, "body", "more", 3, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "Too many search queries");
  EXPECT_EQ(b_.search_count, USER_QUERY_MAX_SEARCH);
  int method, kind, a, c;
  const char *index, *value;
  qitem_get(&b_.search[13], &index, &value, &method, &kind, &a, &c);
  EXPECT_STREQ(index, "body");
  EXPECT_STREQ(value, "w13");
  EXPECT_EQ(method, 3);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(a, 13);
  EXPECT_EQ(c, -13);

  for (int i = 0; i < USER_QUERY_MAX_SELECT; i++) {
    std::string field = "f" + std::to_string(i);
    // A different field name each time, since a repeated one would join its earlier item and the
    // limit would not be reached.
    ASSERT_EQ(add_select(field.c_str(), (field + " = '1'").c_str(), 0), 0) << msg_;
  }
  EXPECT_EQ(add_select("other", "other = '1'", 0), -1);
  EXPECT_STREQ(msg_, "Too many select queries");
  // A removal cannot join the plain item of f3, so it needs a new item and is refused like any
  // other field.
  EXPECT_EQ(add_select("f3", "f3 not like '1'", 0), -1);
  // A field that has its item still takes more conditions.
  ASSERT_EQ(add_select("f3", "f3 = '2'", 0), 0) << msg_;
  EXPECT_EQ(value_of(b_.select[3]), "f3 = '1'  AND  f3 = '2'");
  EXPECT_EQ(b_.select_count, USER_QUERY_MAX_SELECT);

  // A reset makes room again and empties the tail.
  ASSERT_EQ(gneva_append_tail(&b_, "ORDER BY"), 0);
  gneva_builder_reset(&b_);
  EXPECT_EQ(b_.search_count, 0);
  EXPECT_EQ(b_.select_count, 0);
  EXPECT_EQ(value_of(b_.tail), "");
  ASSERT_EQ(add_select("f0", "f0 = '9'", 0), 0) << msg_;
  // Only the new condition is there; nothing of the f0 item from before the reset is joined to it.
  EXPECT_EQ(value_of(b_.select[0]), "f0 = '9'");
}

TEST_F(Builder, SingleQueryTailAndWordFilter) {
  ASSERT_EQ(gneva_set_single_query(&b_, msg_, "body", "first", 1, 0, 7, 8), 0);
  // The second call replaces the first as a whole: index, value and all four numbers.
  ASSERT_EQ(gneva_set_single_query(&b_, msg_, "title", "second words", 2, 1, 3, 4), 0);
  int method, kind, a, c;
  const char *index, *value;
  qitem_get(&b_.single, &index, &value, &method, &kind, &a, &c);
  EXPECT_STREQ(index, "title");
  EXPECT_STREQ(value, "second words");
  // Packs the four numbers into decimal digits, so one comparison covers them: 2, 1, 3, 4 give
  // 2000 + 100 + 30 + 4.
  EXPECT_EQ(method * 1000 + kind * 100 + a * 10 + c, 2134);

  // Pieces are joined by one blank. The null piece adds nothing, not even a second blank between
  // title and DESC.
  for (const char* piece : {"ORDER BY", "title", (const char*)nullptr, "DESC"})
    ASSERT_EQ(gneva_append_tail(&b_, piece), 0);
  EXPECT_EQ(value_of(b_.tail), "ORDER BY title DESC");

  struct {
    const char* value;
    const char* text;
    const char* kept;
  } cases[] = {
      {"apple banana cherry", "banana", "apple cherry"},
      {"apple banana cherry", "ban", "apple banana cherry"},
      {"apple banana cherry", "bananas apple", "banana cherry"},
      {"apple  apple   pear", "x apple", "pear"},
      {"apple banana", "", "apple banana"},
      {"a ab abc", "abc ab", "a"},
      {"", "anything", ""},
  };
  for (auto& k : cases) {
    ASSERT_EQ(gneva_set_single_query(&b_, msg_, "f", k.value, 0, 0, 0, 0), 0);
    // Drops the words of the item that also stand in the text as whole words: "ban" leaves banana
    // alone, and "abc ab" leaves "a". Repeats all go, and the words that stay are joined by single
    // blanks whatever the spacing was.
    ASSERT_EQ(qitem_drop_words_found_in(&b_.single, k.text), 0);
    EXPECT_EQ(value_of(b_.single), k.kept) << k.value << " / " << k.text;
  }
}

// The stat size of a file, past 32 bits too (a sparse file), and -1 for a
// path stat cannot read.
TEST(FileSize, TheStatSizeOrMinusOne) {
  TqvScratchDir dir;
  ASSERT_TRUE(dir.make("file-size"));
  const std::string& path = dir.path();
  const std::string small = path + "/small", big = path + "/big";
  FILE* f = fopen(small.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("abcde", 1, 5, f);
  fclose(f);
  f = fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Seeking to 5 * 2^30 and writing one byte gives 5368709121 bytes, beyond the 4294967295 that 32
  // bits can hold, while a file system with sparse files stores hardly any of it. Where the seek
  // or the write is refused, the size check below is skipped.
  const bool sparse = fseeko(f, (off_t)5 << 30, SEEK_SET) == 0 && fputc('x', f) != EOF;
  // Closing flushes the buffered byte; before that, stat might not see it.
  fclose(f);
  EXPECT_EQ(file_size_of(small.c_str()), 5);
  if (sparse) {
    EXPECT_EQ(file_size_of(big.c_str()), ((int64_t)5 << 30) + 1);
  }
  EXPECT_EQ(file_size_of((path + "/none").c_str()), -1);
  EXPECT_EQ(file_size_of(nullptr), -1);
  EXPECT_EQ(file_size_of(path.c_str()) >= 0, true);  // a folder has a stat size too
}

}  // namespace
