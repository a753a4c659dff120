// The term separator: whole-text look-ups, combinations of the words'
// synonyms in odometer order bounded by the capacity, the descending sort
// and the removal of repeats, the failure places; and the synonym expander's
// choice of source.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fs-syn-expand.h"
#include "src-ts2/fs-syn-sep.h"
#include "sys/sy-msg.h"

namespace {

using Texts = std::vector<std::string>;

// A dictionary for the look-up callback; "fail" fails.
struct Dict {
  std::map<std::string, Texts> entries;
  std::vector<std::string> asked;
};

int dict_lookup(char* msg, void* user, const char* text, int32_t length, char** terms, int32_t* lengths,
                int32_t capacity, int32_t* count) {
  Dict* d = (Dict*)user;
  std::string key(text, (size_t)length);
  d->asked.push_back(key);
  *count = 0;
  if (key == "fail") return sy_msg(msg, "lookup failed");
  auto it = d->entries.find(key);
  if (it == d->entries.end()) return 0;
  for (const std::string& s : it->second) {
    if (*count >= capacity) break;
    terms[*count] = const_cast<char*>(s.data());  // not NUL-ended on purpose: length counts
    lengths[*count] = (int32_t)s.size();
    (*count)++;
  }
  return 0;
}

struct Sep {
  C_TERM_SEPARATOR s;
  char msg[SY_MSG_SIZE] = {0};
  Dict d;
  Sep() { sep_init(&s, msg, dict_lookup, &d); }
  ~Sep() { sep_reset(&s, msg); }
  int run(const char* text, Texts* out, int32_t capacity = 16, int32_t max_words = 5) {
    int32_t n = -1;
    char** t = nullptr;
    int st = sep_split_terms(&s, msg, &n, &t, text, max_words, capacity);
    out->clear();
    for (int32_t i = 0; i < n; i++) out->push_back(t[i]);
    return st;
  }
};

TEST(TermSeparator, WholeTextSynonymsComeWithoutCombinations) {
  Sep x;
  x.d.entries["new york"] = {"nyc", "big apple"};
  x.d.entries["new"] = {"fresh"};
  Texts got;
  ASSERT_EQ(x.run("new york", &got), 0) << x.msg;
  EXPECT_EQ(got, (Texts{"nyc", "big apple"}));
  EXPECT_EQ(x.d.asked, (Texts{"new york"}));
}

TEST(TermSeparator, CombinationsOfWordSynonymsSortedDescending) {
  struct Case {
    const char* text;
    int32_t capacity;
    Texts want;
  } cases[] = {
      // b has no synonyms and stands for itself.
      {"a b", 16, {"a2 b", "a1 b"}},
      {"a c", 16, {"a2 c2", "a2 c1", "a1 c2", "a1 c1"}},
      // Capacity 3: a1 c1, a1 c2, a2 c1 in odometer order, then sorted.
      {"a c", 3, {"a2 c1", "a1 c2", "a1 c1"}},
      {"zz", 16, {"zz"}},
      {"", 16, {}},
  };
  for (const Case& c : cases) {
    Sep x;
    x.d.entries["a"] = {"a1", "a2"};
    x.d.entries["c"] = {"c1", "c2"};
    Texts got;
    ASSERT_EQ(x.run(c.text, &got, c.capacity), 0) << x.msg;
    EXPECT_EQ(got, c.want) << c.text << " capacity " << c.capacity;
  }
}

TEST(TermSeparator, ProductOfManyWordsDoesNotWrap) {
  // 12 words of 16 synonyms each: 16^12 combinations, far past 32 bits.
  Sep x;
  std::string text;
  for (int w = 0; w < 12; w++) {
    std::string word = "w" + std::to_string(w);
    Texts syn;
    for (int k = 0; k < 16; k++) syn.push_back(word + "s" + std::to_string(k < 10 ? k : k + 80));
    x.d.entries[word] = syn;
    text += (w ? " " : "") + word;
  }
  Texts got;
  ASSERT_EQ(x.run(text.c_str(), &got, 5, 12), 0) << x.msg;
  ASSERT_EQ(got.size(), 5u);
  // The first five in odometer order differ in the last word only.
  EXPECT_EQ(got[0].substr(0, got[0].rfind(' ')), got[4].substr(0, got[4].rfind(' ')));
}

TEST(TermSeparator, MaxWordsBoundsTheWordsLookedUp) {
  Sep x;
  Texts got;
  ASSERT_EQ(x.run("a b c d", &got, 16, 2), 0);
  EXPECT_EQ(got, (Texts{"a b"}));
}

TEST(TermSeparator, UniqueTreatsRunsOfBlanksAsOne) {
  char t1[] = "a  b", t2[] = "a b", t3[] = "c", t4[] = "a\tb", t5[] = "ab";
  char* texts[] = {t1, t2, t3, t4, t5};
  int32_t n = sep_unique(texts, 5, 10);
  std::vector<std::string> got(texts, texts + n);
  // "ab" and "a b" have the same non-blank bytes but are different texts.
  ASSERT_EQ(n, 3);
  EXPECT_EQ(got[0], "c");
  EXPECT_EQ(got[2], "ab");
  EXPECT_EQ(sep_unique(texts, 5, 1), 1);
}

TEST(TermSeparator, FailuresCarryTheirPlaces) {
  struct Case {
    const char* text;
    const char* suffix;
  } cases[] = {
      {"fail", "lookup failed(sep:506)"},
      {"x fail", "lookup failed(sep:277)(sep:510)"},
  };
  for (const Case& c : cases) {
    Sep x;
    Texts got;
    EXPECT_LT(x.run(c.text, &got), 0);
    EXPECT_STREQ(x.msg, c.suffix) << c.text;
    EXPECT_TRUE(got.empty());
  }
}

// ---- the synonym expander's sources ----

int module_list(char*, int32_t* count, char** terms, int32_t, const char*, int, int, char* arena, int32_t) {
  memcpy(arena, "from-module", 12);
  terms[0] = arena;
  *count = 1;
  return 0;
}

TEST(SynonymExpander, DictionaryChoosesModuleOrDaemon) {
  char msg[SY_MSG_SIZE] = {0};
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg, nullptr);  // no handle: the default dictionary -1
  char arena[64];
  char* terms[8];
  int32_t n = -1;
  synx_set_module_source(nullptr);
  EXPECT_EQ(synx_term_synonyms(&x, msg, &n, terms, 8, "t", 1, 1, arena, sizeof arena), -1);
  EXPECT_STREQ(msg, "synonym dictionary not installed.");
  EXPECT_EQ(n, 0);
  static const T_SYNX_MODULE_SOURCE source = {module_list, nullptr};
  synx_set_module_source(&source);
  const int st = synx_term_synonyms(&x, msg, &n, terms, 8, "t", 1, 1, arena, sizeof arena);
  // Put back before any check can end the test: the source is process-wide.
  synx_set_module_source(nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(terms[0], "from-module");
}

}  // namespace
