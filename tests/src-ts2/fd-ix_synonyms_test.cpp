// The synonym lister of the SYNONYM option over a stand-in synonym source:
// what the source is asked for, the deep list of synonyms of synonyms
// sorted without repeats, and synonyms equal to the value left out.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ix-syn.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

std::map<std::string, std::vector<std::string>> g_synonyms;
std::vector<std::pair<std::string, int>> g_asked;  // text, level flag

int aliases(char*, const char* text, int32_t length, int, int, char* arena, int32_t arena_size, char** terms,
            int32_t* lengths, int32_t capacity, int32_t* count, int option) {
  std::string t(text, (size_t)length);
  g_asked.push_back({t, option});
  *count = 0;
  int32_t used = 0;
  for (const std::string& s : g_synonyms[t]) {
    if (*count == capacity || used + (int32_t)s.size() + 1 > arena_size) break;
    memcpy(arena + used, s.c_str(), s.size() + 1);
    terms[*count] = arena + used;
    lengths[*count] = (int32_t)s.size();
    used += (int32_t)s.size() + 1;
    (*count)++;
  }
  return 0;
}

const T_SYNX_MODULE_SOURCE kSource = {nullptr, aliases};

class Synonyms : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    g_synonyms.clear();
    g_asked.clear();
    synx_set_module_source(&kSource);
    synlist_init(&l_, msg_, h_);
  }
  void TearDown() override {
    synlist_reset(&l_, msg_);
    smem_free(&l_.pool);
    synx_set_module_source(nullptr);
    CorpusTable::TearDown();
  }
  std::vector<std::string> list(const char* value, int* status) {
    char** texts = nullptr;
    int32_t n = -1;
    *status = ixeva_synonym_list(&l_, msg_, &texts, &n, value, kKorean, kCp949);
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; i++) out.push_back(texts[i]);
    return out;
  }
  C_SYNONYM_LISTER l_ = {};
};

using Texts = std::vector<std::string>;

TEST_F(Synonyms, CommasBecomeBlanksAndTheValueItselfIsLeftOut) {
  g_synonyms["red apple"] = {"red  apple", "crimson apple", "red apple"};
  int st = -1;
  EXPECT_EQ(list("red,apple", &st), (Texts{"red  apple", "crimson apple", "red apple"}));
  EXPECT_EQ(st, 0) << msg_;
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0], (std::pair<std::string, int>{"red apple", 0}));
  // Equal to the value but for doubled blanks: not a synonym of it.
  EXPECT_EQ(list("red apple", &st), (Texts{"crimson apple"}));
  // Cooked by the language module: its keywords, one blank apart.
  ctx()->cook_synonym_values = 1;
  g_asked.clear();
  list("red   apple", &st);
  EXPECT_EQ(st, 0) << msg_;
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].first, "red apple");
}

TEST_F(Synonyms, DeepListsAreSortedWithoutRepeats) {
  ctx()->expand_synonyms_again = 1;
  g_synonyms["car"] = {"auto", "vehicle"};
  g_synonyms["auto"] = {"motor car", "car", "auto"};
  g_synonyms["vehicle"] = {"car  x", "motor  car", "auto"};
  int st = -1;
  // Of "motor car" and "motor  car" the longer stays; "car" is the value.
  EXPECT_EQ(list("car", &st), (Texts{"auto", "car  x", "motor  car"}));
  EXPECT_EQ(st, 0) << msg_;
  ASSERT_EQ(g_asked.size(), 3u);
  EXPECT_EQ(g_asked[0], (std::pair<std::string, int>{"car", 0}));
  EXPECT_EQ(g_asked[1], (std::pair<std::string, int>{"auto", 1}));
  EXPECT_EQ(g_asked[2], (std::pair<std::string, int>{"vehicle", 1}));
}

TEST_F(Synonyms, WithoutASourceTheListFails) {
  synx_set_module_source(nullptr);
  int st = 0;
  EXPECT_TRUE(list("car", &st).empty());
  EXPECT_EQ(st, -1);
  EXPECT_STREQ(msg_, "synonym dictionary not installed.");
}

TEST(SynonymTexts, BlanksInARowCountOnce) {
  EXPECT_TRUE(ixeva_same_but_blanks("a  b", "a b"));
  EXPECT_TRUE(ixeva_same_but_blanks("a b", "a   b"));
  EXPECT_FALSE(ixeva_same_but_blanks("ab", "a b"));
  EXPECT_FALSE(ixeva_same_but_blanks("a b", "a bc"));
}

}  // namespace
