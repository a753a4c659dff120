// The spelling-variant module ("vrx061.mod") loaded with its three
// entries: the variants of loan words in a term, the order and the limits
// of the answer, and the argument checks. Terms are written here in UTF-8
// and handed to the module in code page 949.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/modules/module_loader.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

typedef int (*T_NOARGS)(void);
typedef int (*T_SEARCH)(char*, const char*, int, const char*, char*, int, char**, int*, int,
                        int*);


class Variants : public ::testing::Test {
 protected:
  void SetUp() override {
    const T_MOD_ENTRY entries[] = {
        {"syn2_initialize", (void**)&init_, true},
        {"syn2_finalize", (void**)&final_, true},
        {"syn2_search", (void**)&search_, true},
    };
    ASSERT_EQ(module_.load(entries, 3, msg_), 0) << msg_;
    ASSERT_EQ(init_(), 0);
  }
  void TearDown() override { EXPECT_EQ(final_(), 0); }
  // The variants of a UTF-8 term as the module wrote them.
  std::vector<std::string> search(const std::string& term, int max, int size) {
    std::string q = cp949(term);
    std::vector<char> out((size_t)size);
    char* words[200];
    int lengths[200], count = -1;
    EXPECT_EQ(search_(msg_, q.c_str(), (int)q.size(), "EUCKR", out.data(), size, words, lengths,
                      max, &count),
              0)
        << msg_;
    std::vector<std::string> found;
    for (int i = 0; i < count; i++) {
      EXPECT_EQ(lengths[i], (int)strlen(words[i]));
      found.emplace_back(words[i], lengths[i]);
    }
    return found;
  }
  // The same in UTF-8, joined with '|'.
  std::string expand(const std::string& term, int max = 128, int size = 8192) {
    std::string all;
    for (const std::string& w : search(term, max, size)) all += (all.empty() ? "" : "|") + utf8(w);
    return all;
  }
  LoadedModule module_{"vrx061.mod"};
  T_NOARGS init_ = nullptr;
  T_NOARGS final_ = nullptr;
  T_SEARCH search_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Variants, TermsGiveTheirSpellingsInByteOrder) {
  struct Case {
    const char* term;
    const char* variants;
  } cases[] = {
      {"카페", "까페|카페"},
      // The longer group wins over "락 록".
      {"락커", "락커|록커"},
      // '카페' and '도쿄' are equally long: the earlier group's '카페' first.
      {"도쿄카페", "도꾜까페|도꾜카페|도쿄까페|도쿄카페"},
      {"서울", "서울"},
      {"브로치", "브러찌|브러치|브럿찌|브럿치|브로찌|브로치"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.term), c.variants) << c.term;
}

TEST_F(Variants, TheAnswerStopsAtMaxAtTheBufferAndAt128Items) {
  EXPECT_EQ(expand("카페", 1), "까페");
  // Room for the first text and its NUL only.
  EXPECT_EQ(expand("카페", 128, (int)cp949("까페").size() + 1), "까페");
  EXPECT_EQ(expand("카페", 128, (int)cp949("까페").size()), "");
  // Eight words of two spellings each would make 256.
  EXPECT_EQ(search("카페 파일 센타 주스 재즈 소파 로켓 타올", 200, 1 << 16).size(), 128u);
}

TEST_F(Variants, ALongTermIsExpandedWhole) {
  std::string head(300, 'a');
  EXPECT_EQ(expand(head + "카페"), head + "까페|" + head + "카페");
}

// The groups of the table, as the build reads them (UTF-8, one a line).
std::vector<std::vector<std::string>> table_groups() {
  std::vector<std::vector<std::string>> groups;
  FILE* f = fopen((std::string(TQV_SOURCE_DIR) + "/modules/thesaurus2/variants.txt").c_str(), "r");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return groups;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    std::vector<std::string> g;
    for (size_t at = 0; at <= l.size();) {
      size_t end = l.find(' ', at);
      if (end == std::string::npos) end = l.size();
      g.push_back(l.substr(at, end - at));
      at = end + 1;
    }
    groups.push_back(g);
  }
  fclose(f);
  return groups;
}

// The table's shape: 342 groups, 278 of 2 variants, 50 of 3, 13 of 4 and
// one of 6, none over 12 bytes in code page 949, no spelling in two
// groups, and the telling rows where they belong.
TEST_F(Variants, TheTableHasItsShapeAndItsTellingRows) {
  std::vector<std::vector<std::string>> groups = table_groups();
  ASSERT_EQ(groups.size(), 342u);
  int sizes[7] = {0};
  std::vector<std::string> seen;
  for (const auto& g : groups) {
    ASSERT_GE(g.size(), 2u);
    ASSERT_LE(g.size(), 6u);
    sizes[g.size()]++;
    for (const std::string& v : g) {
      EXPECT_GT(cp949(v).size(), 0u) << v;
      EXPECT_LE(cp949(v).size(), 12u) << v;
      seen.push_back(v);
    }
  }
  EXPECT_EQ(sizes[2], 278);
  EXPECT_EQ(sizes[3], 50);
  EXPECT_EQ(sizes[4], 13);
  EXPECT_EQ(sizes[5], 0);
  EXPECT_EQ(sizes[6], 1);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a spelling in two groups";
  struct Row {
    size_t row;
    const char* group;
  } rows[] = {
      {1, "딮 딥"},
      {2, "숖 숍"},
      {18, "까페 카페"},
      {40, "도꾜 도쿄"},
      {46, "디렉터리 디렉토리"},
      {54, "락 록"},
      {55, "락커 록커"},
      {114, "브럿치 브러치 브러찌 브럿찌 브로찌 브로치"},
      {194, "악세사리 악세서리 액세사리 액세서리"},
      {342, "후꾸오까 후쿠오카"},
  };
  for (const Row& r : rows) {
    std::string joined;
    for (const std::string& v : groups[r.row - 1]) joined += (joined.empty() ? "" : " ") + v;
    EXPECT_EQ(joined, r.group) << "row " << r.row;
  }
}

// Every spelling of every group expands to exactly the spellings of its
// group, in byte order: the whole term is the longest match there is.
TEST_F(Variants, EveryMemberOfAGroupGivesTheOthers) {
  for (const auto& g : table_groups()) {
    std::vector<std::string> want;
    for (const std::string& v : g) want.push_back(cp949(v));
    std::sort(want.begin(), want.end());
    for (const std::string& v : g) EXPECT_EQ(search(v, 128, 8192), want) << v;
  }
}

TEST_F(Variants, ArgumentChecksGiveTheirTexts) {
  char out[64];
  char* words[4];
  int lengths[4], count = 7;
  // max 0: nothing, and no check at all.
  EXPECT_EQ(search_(msg_, "", 0, "EUCKR", out, 0, words, lengths, 0, &count), 0);
  EXPECT_EQ(count, 0);
  struct Case {
    const char* query;
    int length;
    int size;
    int max;
    const char* text;
  } cases[] = {
      {"ab", 0, 64, 4, "invalid query length (e0001)"},
      {"ab", -2, 64, 4, "invalid query length (e0001)"},
      {"", 1, 64, 4, "invalid query (e0002)"},
      {nullptr, 1, 64, 4, "invalid query (e0002)"},
      {"ab", 2, 0, 4, "invalid buffer (e0003)"},
      {"ab", 2, 64, -1, "invalid max. alias count (e0004)"},
  };
  for (const Case& c : cases) {
    count = 7;
    EXPECT_EQ(search_(msg_, c.query, c.length, "EUCKR", out, c.size, words, lengths, c.max,
                      &count),
              -1);
    EXPECT_STREQ(msg_, c.text);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(search_(msg_, "ab", 2, "EUCKR", out, 64, nullptr, lengths, 4, &count), -1);
  // Only the given bytes of the query count.
  ASSERT_EQ(search_(msg_, "abc", 2, "EUCKR", out, 64, words, lengths, 4, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(words[0], "ab");
}

}  // namespace
