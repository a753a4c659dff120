#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "keywords/mk-stopword.h"
#include "mk_fixture.h"

namespace {


struct List {
  char** words = nullptr;
  int32_t count = 0;
  char msg[1024] = "stale";
  int load(const std::string& path) {
    free(words);
    return mardok_load_stop_words(msg, path.c_str(), &words, &count);
  }
  bool has(const char* w) const { return mardok_find_stop_word(words, count, w) == 1; }
  ~List() { free(words); }
};

}  // namespace

TEST(MkStopWord, FileFormAndLookup) {
  List l;
  ASSERT_EQ(l.load(mkt::write_file("mk-stop-a.txt", "  the \t\n\nA\r\n")), 0);
  ASSERT_EQ(l.count, 2);
  EXPECT_TRUE(l.has("the"));
  EXPECT_TRUE(l.has("THE"));  // ASCII letters without case
  EXPECT_TRUE(l.has("a"));
  EXPECT_FALSE(l.has("th"));
  EXPECT_FALSE(l.has(""));

  ASSERT_EQ(l.load(mkt::write_file("mk-stop-b.txt", "Zebra\napple\nMango\nthe\nTHE\n")), 0);
  EXPECT_EQ(l.count, 5);
  for (const char* w : {"zebra", "APPLE", "mango", "The"}) EXPECT_TRUE(l.has(w)) << w;
  // Sorted by the lookup comparison, so the binary search finds every word.
  for (int i = 1; i < l.count; i++) EXPECT_LE(mardok_stop_word_cmp(l.words[i - 1], l.words[i]), 0);

  // Korean stop words match byte for byte.
  ASSERT_EQ(l.load(mkt::write_file("mk-stop-c.txt", mkt::ksc("그리고\n및\n"))), 0);
  EXPECT_TRUE(l.has(mkt::ksc("그리고").c_str()));
  EXPECT_FALSE(l.has(mkt::ksc("그리").c_str()));
}

TEST(MkStopWord, LongLinesEmptyFilesAndErrors) {
  List l;
  // A line past 1022 bytes goes on as the next line.
  std::string long_line(1022, 'x');
  ASSERT_EQ(l.load(mkt::write_file("mk-stop-d.txt", long_line + "yz\n")), 0);
  EXPECT_EQ(l.count, 2);
  EXPECT_TRUE(l.has("yz"));
  ASSERT_EQ(l.load(mkt::write_file("mk-stop-e.txt", "")), 0);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.words, nullptr);
  EXPECT_FALSE(mardok_find_stop_word(nullptr, 0, "x"));
  EXPECT_EQ(l.load(std::string(TQV_TEST_TMP) + "/mk-stop-missing.txt"), -1);
  EXPECT_NE(std::string(l.msg).find("cannot open file '"), std::string::npos) << l.msg;
  EXPECT_EQ(l.words, nullptr);
}

// The list is read in one pass: a stream that cannot be read twice (a pipe)
// gives all its words.
TEST(MkStopWord, ReadInOnePass) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "one\ntwo\n  three\n";
  ASSERT_EQ(write(fds[1], text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fds[1]);
  FILE* f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  List l;
  EXPECT_EQ(mardok_read_stop_words(l.msg, f, &l.words, &l.count), 0);
  fclose(f);
  EXPECT_EQ(l.count, 3);
  for (const char* w : {"one", "two", "three"}) EXPECT_TRUE(l.has(w)) << w;
}
