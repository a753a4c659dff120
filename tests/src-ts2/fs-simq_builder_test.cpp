// The similar-record query builder over the fixed corpus: the ranking of
// keywords (class, occurrences, the cut to 40, document frequency, the 30
// written and the 2048 bytes), the field rules, and similar-record searches
// by record number and by value, which find the example record first.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts/ts-conf.h"
#include "src-ts2/fs-simq-builder.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-query-list.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

// Record 24 holds this body, stored and posted (UTF-8).
const char kExampleBody[] = "river boat sugar 나무 강 quiet";

class Similar : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    const std::string body = cp949(kExampleBody);
    std::vector<std::string> v = {"r24", "x", body, "24", "x"};
    std::vector<const char*> p;
    std::vector<int32_t> len;
    for (const std::string& x : v) p.push_back(x.data()), len.push_back((int32_t)x.size());
    ASSERT_EQ(trec_set_insert_values(image_->get(), msg_, p.data(), len.data(), 1, 1), 0) << msg_;
    int32_t rowid = -1;
    ASSERT_EQ(trio_store_record_locked(session_, h_->table, image_->get(), 0, &rowid), 0) << msg_;
    ASSERT_EQ(rowid, 24);
    std::vector<std::string> words = split_blanks(body);
    for (size_t i = 0; i < words.size(); i++) post(C_BODY, words[i], 24, (uint16_t)i);
    simq_construct(&b_, msg_, h_);
    ASSERT_EQ(simq_prepare(&b_), 0) << msg_;
  }
  void TearDown() override {
    simq_destruct(&b_);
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
  // The selection over keyword records (text, occurrences) of the body.
  std::string select(const std::vector<std::pair<std::string, int>>& words) {
    std::vector<std::string> texts;
    for (auto& w : words) texts.push_back(cp949(w.first));
    std::vector<_term_data> t(words.size());
    for (size_t i = 0; i < words.size(); i++)
      t[i] = _term_data{texts[i].data(), (int32_t)texts[i].size(), words[i].second, nullptr, nullptr};
    b_.field_no = C_BODY;
    simq_select_keywords_cb(t.data(), (int)t.size(), &b_);
    EXPECT_EQ(b_.status, 0) << msg_;
    return b_.text;
  }
  C_SIMILAR_QUERY_BUILDER b_;
};

TEST(SimilarKeywordClass, ByFirstByteAndCapitals) {
  struct Case {
    const char* text;
    int klass;
  } cases[] = {
      {"xAy", 0}, {"aV", 0}, {"!x", 1}, {"0ab", 2}, {"8", 2}, {"9", 3},
      {"apple", 3}, {"y", 3}, {"z", 4}, {"\xbb\xe7", 4},  // a CP949 syllable
  };
  for (const Case& c : cases) EXPECT_EQ(simq_keyword_class(c.text), c.klass) << c.text;
}

TEST_F(Similar, RarerWordsFirstCapitalsLastMissingKeysAfterKnown) {
  // Body frequencies: sugar 2, 나무 3, boat 4, river 8 (with record 24);
  // zzzz, 0abc and !x are not keys; Apple has a capital A.
  EXPECT_EQ(select({{"Apple", 9}, {"river", 1}, {"!x", 1}, {"boat", 1}, {"zzzz", 1}, {"0abc", 5}, {"sugar", 1},
                    {"나무", 1}}),
            cp949("sugar 나무 boat river zzzz 0abc !x Apple"));
}

TEST_F(Similar, FortyKeptByClassAndOccurrencesThirtyWritten) {
  // 41 English keywords of falling occurrence and one class-4 keyword of
  // one occurrence: the class-4 keyword and k00..k38 are kept (40), none is
  // a key, so the kept order stands and 30 are written.
  std::vector<std::pair<std::string, int>> words;
  for (int i = 0; i <= 40; i++) {
    char w[8];
    snprintf(w, sizeof w, "k%02d", i);
    words.push_back({w, 100 - i});
  }
  words.push_back({"zq", 1});
  std::string want = "zq";
  for (int i = 0; i < 29; i++) {
    char w[8];
    snprintf(w, sizeof w, " k%02d", i);
    want += w;
  }
  EXPECT_EQ(select(words), want);
  // 35 distinct keywords: all are looked up, 30 written.
  words.resize(35);
  std::string got = select(words);
  EXPECT_EQ(std::count(got.begin(), got.end(), ' '), 29);
}

TEST_F(Similar, TextEndsAtTheKeywordThatDoesNotFit) {
  std::vector<std::pair<std::string, int>> words;
  for (int i = 0; i < 30; i++) words.push_back({std::string(99, 'a') + (char)('a' + i % 26), 1});
  std::string got = select(words);
  // 20 keywords of 100 bytes and 19 blanks fit 2048 bytes; the 21st not.
  EXPECT_EQ(got.size(), 2019u);
  EXPECT_EQ(got.back(), words[19].first.back());
  EXPECT_EQ(select({}), "");
}

TEST_F(Similar, FieldRules) {
  const char* out = nullptr;
  // A STRING field by number, not by name.
  ASSERT_EQ(simq_keywords_of_record_by_field_no(&b_, &out, C_ID, 3, kKorean, kCp949), 0) << msg_;
  EXPECT_STREQ(out, "r3");
  EXPECT_EQ(simq_keywords_of_value(&b_, &out, "id", "r3", 2, kKorean, kCp949), -1);
  EXPECT_STREQ(msg_, "cannot apply similar record search method for non-text field");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(simq_keywords_of_record_by_field_no(&b_, &out, C_NUM, 3, kKorean, kCp949), -1);
  EXPECT_NE(strstr(msg_, "cannot decide indexer for field type"), nullptr) << msg_;
  EXPECT_EQ(simq_keywords_of_record_by_field_no(&b_, &out, 99, 3, kKorean, kCp949), -1);
  EXPECT_STREQ(msg_, "cannot get field type. field_no=99");
  EXPECT_EQ(simq_keywords_of_record(&b_, &out, "body", 999, kKorean, kCp949), -1);
  EXPECT_STREQ(msg_, "cannot read field data. record_no=999, field='body'");
  EXPECT_EQ(simq_keywords_of_record(&b_, &out, "nofield", 1, kKorean, kCp949), -1);
  // An empty value gives an empty text.
  ASSERT_EQ(simq_keywords_of_value(&b_, &out, "body", "", 0, kKorean, kCp949), 0) << msg_;
  EXPECT_STREQ(out, "");
  ASSERT_EQ(simq_keywords_of_value(&b_, &out, "body", "sugar boat", 10, kKorean, kCp949), 0) << msg_;
  EXPECT_STREQ(out, "sugar boat");
  // Frequencies with record 24: quiet 2, 강 3, sugar 3, 나무 4, boat 5,
  // river 8; the tie keeps Korean (class 4) first.
  ASSERT_EQ(simq_keywords_of_record(&b_, &out, "body", 24, kKorean, kCp949), 0) << msg_;
  EXPECT_EQ(std::string(out), cp949("quiet 강 sugar 나무 boat river"));
}

// The record's value is cut with the caller's language and charset, not
// the configured ones: with UTF-8 configured, a CP949 record cut as UTF-8
// lost its Korean keywords.
TEST_F(Similar, ByRecordNumberCutsWithTheCallersLanguageAndCharset) {
  const int language = ts_conf()->language, charset = ts_conf()->charset;
  ts_conf()->language = 0;
  ts_conf()->charset = 4;
  int st = ts2ftbl_add_search_query_by_record_no(h_, msg_, "ix_body", "body", 24, kKorean, kCp949);
  ts_conf()->language = language;
  ts_conf()->charset = charset;
  ASSERT_EQ(st, 0) << msg_;
  C_QUERY_LIST* q = &ts2ftbl_context(h_)->queries;
  ASSERT_EQ(q->count, 1);
  T_QUERY_ENTRY e;
  ASSERT_EQ(qlist_get(q, 0, &e), 0);
  EXPECT_EQ(std::string(e.value), cp949("quiet 강 sugar 나무 boat river"));
  EXPECT_EQ(e.language, kKorean);
  EXPECT_EQ(e.charset, kCp949);
  qlist_clear(q);
}

// The driver's similar-record entries and the index evaluator's SIMILAR
// find the example record first.
TEST_F(Similar, SearchesFindTheExampleRecordFirst) {
  struct Case {
    const char* what;
    int32_t record;     // by record number when >= 0
    const char* value;  // else by this body value (UTF-8)
    int32_t first;
  } cases[] = {
      {"record 24", 24, nullptr, 24},
      {"record 3's text", -1, "the pear tree stands near the river", 3},
      {"record 24's text", -1, kExampleBody, 24},
  };
  for (const Case& c : cases) {
    int st;
    if (c.record >= 0) {
      st = ts2ftbl_add_search_query_by_record_no(h_, msg_, "ix_body", "body", c.record, kKorean, kCp949);
    } else {
      std::string v = cp949(c.value);
      st = ts2ftbl_add_search_query_by_record_value(h_, msg_, "ix_body", "body", v.c_str(), (int)v.size(), kKorean,
                                                    kCp949);
    }
    ASSERT_EQ(st, 0) << c.what << ": " << msg_;
    int32_t ids[8] = {-1}, ranks[8] = {0}, returned = -1, total = -1, kwlen = 0;
    char kw[256] = "";
    ASSERT_EQ(ts2ftbl_search(h_, msg_, ids, ranks, 0, 8, &returned, &total, kw, &kwlen, sizeof kw), 0)
        << c.what << ": " << msg_;
    ASSERT_GT(returned, 1) << c.what;
    EXPECT_EQ(ids[0], c.first) << c.what;
    EXPECT_GT(ranks[0], ranks[1]) << c.what;
  }
  // SIMILAR through the index evaluator: the record number as the value.
  IndexEval ix(msg_, h_);
  int st = 0;
  std::vector<uint32_t> r;
  std::vector<int32_t> got = ix.run("ix_body", "24", FDEVA_SIMILAR, -1, &st, &r);
  ASSERT_EQ(st, 0) << msg_;
  ASSERT_FALSE(got.empty());
  size_t best = (size_t)(std::max_element(r.begin(), r.end()) - r.begin());
  EXPECT_EQ(got[best], 24);
  EXPECT_EQ(std::count(r.begin(), r.end(), r[best]), 1);
}

}  // namespace
