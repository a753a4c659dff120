// The fixed corpus of tests/data/search/corpus.txt as a table: one record
// per line, every word of its title and body posted under the field's
// inverted file at its place in the field (post value 0), so that ranks
// and locations are exactly those the corpus file shows. Queries are cut
// into keywords by the stand-in language module (words at blanks) loaded
// as the Korean module; Korean text is CP949 in the table and in queries.
//
// Fields: 0 id STRING PRIMARY, 1 title TEXT, 2 body TEXT, 3 num INT32
// (= rowid), 4 uni TEXT UNIVERSAL (nothing posted). Indexes: ix_title, ix_body, ix_num and ix_doc (title, body).
#ifndef TESTS_SRC_TS2_FD_IX_CORPUS_FIXTURE_H
#define TESTS_SRC_TS2_FD_IX_CORPUS_FIXTURE_H

#include <string.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-mod-ucc.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"
#include "tests/sys/sy-heap_fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

enum { C_ID, C_TITLE, C_BODY, C_NUM, C_UNI };
// Language and charset codes of the queries: Korean, EUC-KR (CP949).
constexpr int kKorean = 1;
constexpr int kCp949 = 1;


// One record of the corpus: its words by field, CP949.
struct CorpusRecord {
  int32_t rowid;
  std::vector<std::string> title;
  std::vector<std::string> body;
};

inline std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

inline std::vector<CorpusRecord> load_corpus() {
  std::vector<CorpusRecord> out;
  std::ifstream f(std::string(TQV_SOURCE_DIR) + "/tests/data/search/corpus.txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('|'), b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    CorpusRecord r;
    r.rowid = std::stoi(line.substr(0, a));
    r.title = split_blanks(cp949(line.substr(a + 1, b - a - 1)));
    r.body = split_blanks(cp949(line.substr(b + 1)));
    out.push_back(r);
  }
  return out;
}

class CorpusTable : public TableFiles {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    TableFiles::SetUp();
    saved_action_ = ts_conf()->keyword_stop_action;
    saved_threshold_ = ts_conf()->keyword_stop_threshold;
    ts_conf()->keyword_stop_action = 0;
    ts_conf()->keyword_stop_threshold = 0;
    // The stand-in checks option 14 from 1 on.
    ts_conf()->lang[kKorean].mbcs_stop_level = 1;
    modules_.dir.install_product(UCC_MODULE_FILE);
    modules_.dir.install_fixture("lang_standin", "vrx005.mod");
    ASSERT_EQ(modules_.start(msg_), 0) << msg_;

    const std::vector<FieldDef> fields = {
        {"id", "STRING PRIMARY"}, {"title", "TEXT"}, {"body", "TEXT"}, {"num", "INT32"}, {"uni", "TEXT UNIVERSAL"}};
    TableDefArgs a(fields, {});
    ASSERT_EQ(ftbl_create_table(session_, vol_, "C", a.names.data(), a.types.data(), a.field_count(), nullptr, 0), 0)
        << msg_;
    int th = -1;
    ASSERT_EQ(new_table_handle(msg_, session_, -1, &th), 0) << msg_;
    h_ = find_table_handle(msg_, th);
    ASSERT_EQ(ftbl_open_table(vol_, h_, "C", nullptr), 0) << msg_;
    const char* title = "title";
    const char* body = "body";
    const char* num = "num";
    const char* both[2] = {"title", "body"};
    ASSERT_EQ(tidx_create_index(h_->table, session_, "ix_title", &title, 1), 0) << msg_;
    ASSERT_EQ(tidx_create_index(h_->table, session_, "ix_body", &body, 1), 0) << msg_;
    ASSERT_EQ(tidx_create_index(h_->table, session_, "ix_num", &num, 1), 0) << msg_;
    ASSERT_EQ(tidx_create_index(h_->table, session_, "ix_doc", both, 2), 0) << msg_;
    ASSERT_EQ(ftbl_close_table(h_), 0) << msg_;
    ASSERT_EQ(ftbl_open_table(vol_, h_, "C", nullptr), 0) << msg_;
    image_.reset(new Image(ftbl_schema(h_->table), codec_.get()));
    corpus_ = records();
    ASSERT_FALSE(corpus_.empty());
    for (const CorpusRecord& r : corpus_) {
      ASSERT_EQ(r.rowid, stored_);
      store_one();
    }
    post_corpus();
  }
  void TearDown() override {
    ts_conf()->keyword_stop_action = saved_action_;
    ts_conf()->keyword_stop_threshold = saved_threshold_;
    image_.reset();
    if (h_ != nullptr) ftbl_close_table(h_);
    modules_.stop();
    TableFiles::TearDown();
    conf_finalize();
  }
  // The records of the table: the fixed corpus, or a test's own (rowids
  // 0, 1, ... in order).
  virtual std::vector<CorpusRecord> records() {
    std::vector<CorpusRecord> c = load_corpus();
    EXPECT_EQ(c.size(), 24u);
    return c;
  }
  C_TABLE_SCHEMA* s() { return ftbl_schema(h_->table); }
  C_SEARCH_CONTEXT* ctx() { return ts2ftbl_context(h_); }

  // The stored value of a title or body: "x" unless a test stores the
  // record's words (those a search may cut again).
  virtual std::string stored_text(int /*field*/, const CorpusRecord& /*r*/) { return "x"; }
  // The locations of a word a record's posting keeps, as a language
  // module's occurrence cap would (0: every one).
  virtual size_t posted_locations() { return 0; }

  void store_one() {
    std::string id = "r" + std::to_string(stored_), n = std::to_string(stored_);
    const CorpusRecord& r = corpus_[(size_t)stored_];
    std::vector<std::string> v = {id, stored_text(C_TITLE, r), stored_text(C_BODY, r), n, "x"};
    std::vector<const char*> p;
    std::vector<int32_t> len;
    for (const std::string& x : v) p.push_back(x.data()), len.push_back((int32_t)x.size());
    ASSERT_EQ(trec_set_insert_values(image_->get(), msg_, p.data(), len.data(), 1, 1), 0) << msg_;
    int32_t rowid = -1;
    ASSERT_EQ(trio_store_record_locked(session_, h_->table, image_->get(), 0, &rowid), 0) << msg_;
    ASSERT_EQ(rowid, stored_);
    stored_++;
  }
  // Every word of the corpus at its locations, key by key.
  void post_corpus() {
    for (int field : {C_TITLE, C_BODY}) {
      std::map<std::string, std::map<int32_t, std::vector<uint16_t>>> keys;
      for (const CorpusRecord& r : corpus_) {
        const std::vector<std::string>& words = field == C_TITLE ? r.title : r.body;
        for (size_t i = 0; i < words.size(); i++) {
          std::vector<uint16_t>& at = keys[words[i]][r.rowid];
          if (posted_locations() == 0 || at.size() < posted_locations()) at.push_back((uint16_t)i);
        }
      }
      for (auto& k : keys) {
        C_STORAGE_FILE* ix = s()->index_files[field];
        ASSERT_NE(ix, nullptr);
        T_FPST_STORE st;
        T_FPST_INDEX fx;
        ASSERT_EQ(fpst_store_bind(&st, ix, session_, &fx), 0) << msg_;
        T_FPST_DESC_WRITER dw;
        fpst_writer_bind(&dw, &fx, fpst_descriptor(ix), session_);
        for (auto& p : k.second)
          ASSERT_EQ(fpst_insert_post(&dw.w, msg_, k.first.data(), (int)k.first.size(), (int)p.second.size(), 0,
                                     p.second.data(), p.first),
                    0)
              << msg_;
      }
    }
    // The numbers, as their keys.
    for (const CorpusRecord& r : corpus_) {
      char kb[FVAL_KEY_SIZE];
      const char* key = nullptr;
      int n = 0;
      std::string v = std::to_string(r.rowid);
      uint32_t flags = s()->fields[C_NUM].type.flags;
      static const uint16_t kOne[1] = {1};
      fval_encode_key(flags, v.data(), (int)v.size(), kb, &key, &n);
      ASSERT_EQ(ftix_insert_keyword(session_, s()->index_files[C_NUM], flags, std::string(key, (size_t)n).c_str(),
                                    r.rowid, kOne, 1),
                0)
          << msg_;
    }
  }

  // The records of the corpus whose field holds the word.
  std::set<int32_t> holding(int field, const std::string& word) const {
    std::set<int32_t> out;
    for (const CorpusRecord& r : corpus_) {
      const std::vector<std::string>& words = field == C_TITLE ? r.title : r.body;
      for (const std::string& w : words)
        if (w == word) out.insert(r.rowid);
    }
    return out;
  }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  C_TABLE_HANDLE* h_ = nullptr;
  KernelModules modules_;
  std::vector<CorpusRecord> corpus_;
  int32_t stored_ = 0;
  int8_t saved_action_ = 0;
  int32_t saved_threshold_ = 0;
};

// An index evaluator over the corpus table for one test.
struct IndexEval {
  C_INDEX_EVALUATOR e;
  IndexEval(char* msg, C_TABLE_HANDLE* h) {
    ixeva_construct(&e, msg, h);
    EXPECT_EQ(ixeva_init(&e), 0) << msg;
  }
  ~IndexEval() { ixeva_destruct(&e); }
  // The ids of one entry, or -1 (msg set) in status.
  std::vector<int32_t> run(const char* index, const std::string& value, int method, int distance, int* status,
                           std::vector<uint32_t>* ranks = nullptr, std::vector<uint8_t>* bytes = nullptr) {
    const char* kw = nullptr;
    *status = ixeva_eval_query(&e, &kw, 0, index, "=", value.c_str(), nullptr, nullptr, 0, method, distance, 0,
                               kKorean, kCp949);
    int32_t* ids = nullptr;
    uint32_t* r = nullptr;
    uint8_t* mb = nullptr;
    int32_t n = 0;
    ixeva_take_result(&e, &ids, &r, &mb, &n);
    std::vector<int32_t> out(ids, ids + n);
    if (ranks) *ranks = r ? std::vector<uint32_t>(r, r + n) : std::vector<uint32_t>();
    if (bytes) *bytes = mb ? std::vector<uint8_t>(mb, mb + n) : std::vector<uint8_t>();
    wnode_free_array(ids);
    wnode_free_array(r);
    wnode_free_array(mb);
    return out;
  }
};

#endif
