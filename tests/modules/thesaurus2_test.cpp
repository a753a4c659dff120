// The spelling-variant module ("vrx061.mod") loaded with its three
// entries: the variants of loan words in a term, the order and the limits
// of the answer, and the argument checks. Terms are written here in UTF-8
// and handed to the module in code page 949.
#include <string.h>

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
