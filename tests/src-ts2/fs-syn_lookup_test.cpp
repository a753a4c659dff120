// ALLWORDSYN and ALLWORDTHRUINDEXSYN through the index evaluator over the
// fixed corpus (tests/data/search/corpus.txt), with a small synonym
// dictionary served by a registered daemon synonym function (or the kernel
// module source): each method finds the records of a word and of its
// synonyms and no others.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fs-syn-expand.h"
#include "src-ts2/fs-syn-lookup.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-daemon.h"
#include "src-ts2/ts2-pars-method.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

// The dictionary, UTF-8; the daemon answers in CP949 like the table.
const std::map<std::string, std::vector<std::string>> kDictionary = {
    {"apple", {"사과"}},
    {"river", {"강", "stream"}},
    {"배", {"pear", "boat"}},
    {"tree", {"나무"}},
    {"red apple", {"사과"}},
};

std::map<std::string, std::vector<std::string>> g_dict;  // CP949
std::vector<std::string> g_asked;

int synonym_daemon(char*, void* result, void* request) {
  T_SYNONYM_REQUEST* q = (T_SYNONYM_REQUEST*)request;
  T_SYNONYM_RESULT* r = (T_SYNONYM_RESULT*)result;
  static char* texts[16];
  g_asked.push_back(q->text);
  r->count = 0;
  r->texts = texts;
  auto it = g_dict.find(q->text);
  if (it == g_dict.end()) return 0;
  // A daemon function writes only inside the arena it is given.
  char* w = q->arena;
  for (const std::string& s : it->second) {
    if (w + s.size() + 1 > q->arena + q->arena_size || r->count == 16) break;
    memcpy(w, s.c_str(), s.size() + 1);
    texts[r->count++] = w;
    w += s.size() + 1;
  }
  return 0;
}

class SynonymLookup : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    g_dict.clear();
    g_asked.clear();
    for (auto& e : kDictionary) {
      std::vector<std::string> v;
      for (const std::string& s : e.second) v.push_back(cp949(s));
      g_dict[cp949(e.first)] = v;
    }
    ASSERT_EQ(pars_register_daemon_function(msg_, DAEMON_SYNONYM_NAME, synonym_daemon), 0) << msg_;
    ctx()->synonym_dictionary = 0;
    // One title word that its body lacks: "apple" in the title of 13.
    post(C_TITLE, "apple", 13, 2);
  }
  void TearDown() override {
    pars_register_daemon_function(msg_, DAEMON_SYNONYM_NAME, nullptr);
    ctx()->match_fields = nullptr;
    ctx()->match_field_count = 0;
    CorpusTable::TearDown();
  }
  void post(int field, const std::string& word, int32_t rowid, uint16_t location) {
    C_STORAGE_FILE* ix = s()->index_files[field];
    T_FPST_STORE st;
    T_FPST_INDEX fx;
    ASSERT_EQ(fpst_store_bind(&st, ix, session_, &fx), 0) << msg_;
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &fx, fpst_descriptor(ix), session_);
    ASSERT_EQ(fpst_insert_post(&dw.w, msg_, word.data(), (int)word.size(), 1, 0, &location, rowid), 0) << msg_;
  }
};

struct Case {
  int method;
  const char* index;
  const char* value;  // UTF-8
  Ids ids;
};

// Records by word (body): apple 0 1 2 12 23, 사과 16 17 23, pear 1 3,
// boat 4 6 11 14, 배 18 19 21, tree 0 3 8 9 12 15, 나무 16 19 20,
// red 0 1 5 9, river 3 4 5 6 7 14 15, 강 18 19, sea 10 11 13; titles are
// subsets of their bodies but for "apple" in the title of 13.
const Case kCases[] = {
    // A word finds its own records and its synonyms'.
    {SM_ALLWORDSYN, "ix_body", "apple", {0, 1, 2, 12, 16, 17, 23}},
    {SM_ALLWORDSYN, "ix_body", "배", {1, 3, 4, 6, 11, 14, 18, 19, 21}},
    // No synonyms: the word alone; an unknown word nothing.
    {SM_ALLWORDSYN, "ix_body", "pear", {1, 3}},
    {SM_ALLWORDSYN, "ix_body", "zzz", {}},
    // Two words, each with its synonyms, both in the field.
    {SM_ALLWORDSYN, "ix_body", "apple tree", {0, 12, 16}},
    {SM_ALLWORDSYN, "ix_body", "river 배", {3, 4, 6, 14, 18, 19}},
    // The whole value has a synonym: red AND apple, or 사과.
    {SM_ALLWORDSYN, "ix_body", "red apple", {0, 1, 16, 17, 23}},
    // An unknown word empties the AND.
    {SM_ALLWORDSYN, "ix_body", "apple zzz", {}},
    // Every field of the index: one field must hold every group ...
    {SM_ALLWORDSYN, "ix_doc", "apple sea", {}},
    {SM_ALLWORDSYN, "ix_doc", "apple tree", {0, 12, 16}},
    // ... or, through the index, the groups may be met in different fields.
    {SM_ALLWORDTHRUINDEXSYN, "ix_doc", "apple sea", {13}},
    {SM_ALLWORDTHRUINDEXSYN, "ix_doc", "apple tree", {0, 12, 16}},
    {SM_ALLWORDTHRUINDEXSYN, "ix_body", "배", {1, 3, 4, 6, 11, 14, 18, 19, 21}},
    {SM_ALLWORDTHRUINDEXSYN, "ix_body", "apple zzz", {}},
};

TEST_F(SynonymLookup, EachMethodFindsTheWordAndItsSynonymsOnly) {
  IndexEval ev(msg_, h_);
  for (const Case& c : kCases) {
    int st = 0;
    Ids got = ev.run(c.index, cp949(c.value), c.method, -1, &st);
    ASSERT_EQ(st, 0) << c.value << ": " << msg_;
    EXPECT_EQ(got, c.ids) << "method " << c.method << " " << c.index << " '" << c.value << "'";
  }
}

TEST_F(SynonymLookup, TermsTextListsEveryTermOnce) {
  C_SYNONYM_TERM_LOOKUP l;
  fsyn_init(&l, msg_, h_);
  struct TermCase {
    const char* value;
    const char* terms;
  } cases[] = {
      {"apple", "apple 사과"},
      {"apple apple", "apple 사과"},
      {"river 배", "river 강 stream 배 pear boat"},
      {"red apple", "red apple 사과"},
  };
  for (const TermCase& c : cases) {
    const char* terms = nullptr;
    int32_t n = 0;
    int32_t* ids = nullptr;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(fsyn_all_words(&l, msg_, &terms, &n, &ids, &bytes, "ix_body", cp949(c.value).c_str(), kKorean, kCp949),
              0)
        << msg_;
    EXPECT_EQ(std::string(terms), cp949(c.terms)) << c.value;
    EXPECT_EQ(bytes, nullptr);
    srch_heap_free(ids);
  }
  fsyn_reset(&l);
}

TEST_F(SynonymLookup, MatchFieldBytesFollowTheList) {
  int32_t body = C_BODY;
  ctx()->match_fields = &body;
  ctx()->match_field_count = 1;
  IndexEval ev(msg_, h_);
  int st = 0;
  std::vector<uint8_t> bytes;
  Ids got = ev.run("ix_doc", cp949("apple sea"), SM_ALLWORDTHRUINDEXSYN, -1, &st, nullptr, &bytes);
  ASSERT_EQ(st, 0) << msg_;
  ASSERT_EQ(got, (Ids{13}));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80}));
  // Records found in the title alone carry 0.
  got = ev.run("ix_title", cp949("apple"), SM_ALLWORDSYN, -1, &st, nullptr, &bytes);
  ASSERT_EQ(st, 0) << msg_;
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(bytes.empty());
  ctx()->match_fields = nullptr;
  ctx()->match_field_count = 0;
}

TEST_F(SynonymLookup, MoreThanFifteenGroupsThroughTheIndex) {
  // 17 groups of "apple": every record of apple or 사과 holds them all.
  std::string value;
  for (int i = 0; i < 17; i++) value += (i ? " " : "") + std::string("apple");
  IndexEval ev(msg_, h_);
  int st = 0;
  Ids got = ev.run("ix_body", value, SM_ALLWORDTHRUINDEXSYN, -1, &st);
  ASSERT_EQ(st, 0) << msg_;
  EXPECT_EQ(got, (Ids{0, 1, 2, 12, 16, 17, 23}));
  // Past the mask's width the search fails with a message, not a wrong list.
  value.clear();
  for (int i = 0; i < FSYN_MAX_GROUPS + 1; i++) value += (i ? " " : "") + std::string("apple");
  got = ev.run("ix_body", value, SM_ALLWORDTHRUINDEXSYN, -1, &st);
  EXPECT_EQ(st, -1);
  EXPECT_NE(strstr(msg_, "(C74163)"), nullptr) << msg_;
  EXPECT_TRUE(got.empty());
  // ALLWORDSYN has no masks and takes them.
  got = ev.run("ix_body", value, SM_ALLWORDSYN, -1, &st);
  ASSERT_EQ(st, 0) << msg_;
  EXPECT_EQ(got, (Ids{0, 1, 2, 12, 16, 17, 23}));
}

int module_list(char*, int32_t* count, char** terms, int32_t, const char* term, int, int, char* arena, int32_t) {
  *count = 0;
  if (strcmp(term, "sky") != 0) return 0;
  memcpy(arena, "sea", 4);
  terms[0] = arena;
  *count = 1;
  return 0;
}

TEST_F(SynonymLookup, DictionaryMinusOneAsksTheKernelModule) {
  ctx()->synonym_dictionary = -1;
  IndexEval ev(msg_, h_);
  int st = 0;
  synx_set_module_source(nullptr);
  Ids got = ev.run("ix_body", "sky", SM_ALLWORDSYN, -1, &st);
  EXPECT_EQ(st, -1);
  EXPECT_NE(strstr(msg_, "synonym dictionary not installed."), nullptr) << msg_;
  static const T_SYNX_MODULE_SOURCE source = {module_list, nullptr};
  synx_set_module_source(&source);
  g_asked.clear();
  got = ev.run("ix_body", "sky", SM_ALLWORDSYN, -1, &st);
  synx_set_module_source(nullptr);
  ASSERT_EQ(st, 0) << msg_;
  EXPECT_EQ(got, (Ids{10, 11, 13}));
  EXPECT_TRUE(g_asked.empty());
  // Any dictionary of 0 or more goes to the daemon function with its number.
  ctx()->synonym_dictionary = 7;
  got = ev.run("ix_body", "sky", SM_ALLWORDSYN, -1, &st);
  ASSERT_EQ(st, 0) << msg_;
  EXPECT_EQ(got, (Ids{10}));
  EXPECT_FALSE(g_asked.empty());
}

TEST_F(SynonymLookup, UnknownIndexFails) {
  IndexEval ev(msg_, h_);
  int st = 0;
  Ids got = ev.run("ix_none", "apple", SM_ALLWORDSYN, -1, &st);
  EXPECT_EQ(st, -1);
  EXPECT_NE(strstr(msg_, "(C81922)"), nullptr) << msg_;
}

}  // namespace

namespace {

// The expander's text synonyms through the daemon (mode 1): copied with
// their lengths, at most the capacity, stopping at the first text that no
// longer fits the arena.
TEST_F(SynonymLookup, TextSynonymsThroughTheDaemonFitTheArena) {
  g_dict["new york"] = {"nyc", "big apple", "gotham"};
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg_, h_);
  char* terms[4] = {nullptr};
  int32_t lengths[4] = {-1, -1, -1, -1};
  int32_t n = -1;
  char arena[64];
  ASSERT_EQ(synx_text_synonyms(&x, msg_, &n, terms, lengths, 4, "new york", kKorean, kCp949, 0, arena, sizeof arena),
            0)
      << msg_;
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(terms[1], "big apple");
  EXPECT_EQ(lengths[1], 9);
  EXPECT_TRUE(terms[0] >= arena && terms[2] < arena + sizeof arena);
  ASSERT_EQ(synx_text_synonyms(&x, msg_, &n, terms, lengths, 2, "new york", kKorean, kCp949, 0, arena, sizeof arena),
            0);
  EXPECT_EQ(n, 2);
  // 4 + 10 bytes fit 16; "gotham" would not.
  ASSERT_EQ(synx_text_synonyms(&x, msg_, &n, terms, lengths, 4, "new york", kKorean, kCp949, 0, arena, 16), 0);
  EXPECT_EQ(n, 2);
  // Without a registered function the daemon's failure comes back as it is.
  pars_register_daemon_function(msg_, DAEMON_SYNONYM_NAME, nullptr);
  EXPECT_LT(synx_text_synonyms(&x, msg_, &n, terms, lengths, 4, "new york", kKorean, kCp949, 0, arena, sizeof arena),
            0);
  EXPECT_NE(strstr(msg_, "(C841523)"), nullptr) << msg_;
  EXPECT_EQ(n, 0);
  synx_reset(&x, msg_);
}

}  // namespace
