// A synthetic corpus indexed into two text indexes of one volume, one
// normally and one in bulk mode: every key read over its whole range equals
// the model, and both indexes hold the same keys, counters and posts, also
// after the volume is closed and opened again. CORPUS_DOCS sets the size
// (the benchmark runs the full 100,000 documents).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-kcache.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_bulk_corpus.h"
#include "tests/src-ts/ts-fpst_read_back.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

// Builds a model in memory from a generated corpus, feeds the same documents to desc_ and bulk_,
// then reads both back through their keys and compares them with the model and with each other.
// Both descriptors share one pool and session, and only the bulk run draws on heap_. The corpus
// has 2000 documents unless CORPUS_DOCS holds a positive number; text without a leading number
// counts as 0 and falls back too.
int corpus_docs() {
  const char* e = getenv("CORPUS_DOCS");
  return e != nullptr && atoi(e) > 0 ? atoi(e) : 2000;
}

class BulkCorpus : public FpstStore {
 protected:
  BulkCorpus() {
    post_type_ = FPST_TYPE_TEXT;
    cache_kb_ = 8192;
  }
  void SetUp() override {
    FpstStore::SetUp();
    saved_share_ = ts_conf()->working_memory_usage_in_bulk_indexing;
    // The setting is process-wide, so the old value is kept for TearDown to put back; it must be
    // in place before bulk mode begins.
    ts_conf()->working_memory_usage_in_bulk_indexing = 95;
    ASSERT_EQ(sfile_create_index(&pool_, session_, vol_, -1, &bulk_no_), 0) << msg_;
    acquire_bulk();
    // Small enough that buckets are evicted and keys climb levels.
    ASSERT_EQ(sy_heap_init(msg_, &heap_, 1, 24 << 20, 1024, 0), 0) << msg_;
  }
  void TearDown() override {
    release_bulk();
    ts_conf()->working_memory_usage_in_bulk_indexing = saved_share_;
    FpstStore::TearDown();
    sy_heap_finalize(&heap_);
  }
  void acquire_bulk() {
    bulk_file_ = sfile_acquire(&pool_, session_, vol_, bulk_no_, FPST_TYPE_TEXT, nullptr);
    ASSERT_NE(bulk_file_, nullptr) << msg_;
    bulk_ = fpst_descriptor(bulk_file_);
    fpst_set_index_name(bulk_, "IDX");
  }
  void release_bulk() {
    // The test releases the file itself before reopening the volume and TearDown calls this again,
    // so a null pointer means there is nothing left to release.
    if (bulk_file_ != nullptr) {
      EXPECT_EQ(sfile_release(&pool_, session_, bulk_file_), 0) << msg_;
    }
    bulk_file_ = nullptr;
  }

  // Documents go in by ascending number, in the same order for both indexes. The writer stays open
  // across the whole bulk run because beginning and ending the mode both use its sink.
  void index(C_POST_DESC* d, const Corpus& c, bool bulk) {
    T_FPST_TEXT_WRITER tw;
    ASSERT_EQ(fpst_text_writer_open(&tw, d, session_), 0) << msg_;
    if (bulk) {
      ASSERT_EQ(fpst_begin_bulk_in(d, session_, 10, &heap_, &tw.sink), 0) << msg_;
      ASSERT_NE(d->post_cache, nullptr);
      ASSERT_GT(d->post_cache->n_levels, 0);
      ASSERT_EQ(d->file->btree->key_cache, d->key_cache);
    }
    for (int doc = 0; doc < c.docs(); doc++) {
      for (const CorpusPost& p : c.document(doc)) {
        const std::string& w = c.word(p.term);
        ASSERT_EQ(fpst_insert_post(&tw.w, msg_, w.data(), (int)w.size(), (int)p.positions.size(), p.klass,
                                   p.positions.data(), doc),
                  0)
            << msg_ << " (bulk " << bulk << ", document " << doc << ")";
      }
    }
    if (bulk) {
      double written = 0;
      // Summed before the mode ends, since fpst_end_bulk leaves post_cache null.
      for (int i = 0; i < d->post_cache->n_levels; i++) written += d->post_cache->levels[i].buckets_written;
      EXPECT_GT(written, 0) << "the run never wrote a bucket back before its end";
      // New keys were made in the key cache, not on disk.
      EXPECT_GT(d->key_cache->m_n_key, 1000);
      ASSERT_EQ(fpst_end_bulk(d, session_, &tw.sink), 0) << msg_;
      EXPECT_EQ(d->post_cache, nullptr);
      EXPECT_EQ(d->key_cache, nullptr);
      EXPECT_EQ(d->file->btree->key_cache, nullptr);
    }
    fpst_text_writer_close(&tw);
  }

  // Uses EXPECT throughout because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  std::vector<TextPost> read(C_POST_DESC* d, int32_t key, int32_t count) {
    T_FPST_STORE store;
    T_FPST_INDEX ix;
    EXPECT_EQ(fpst_store_bind(&store, d->file, session_, &ix), 0) << msg_;
    T_POST_HEAD head;
    int32_t posts = 0, occ = 0;
    EXPECT_EQ(fpst_key_data(d, session_, key, &head, &posts, &occ), 0) << msg_;
    std::vector<TextPost> out;
    EXPECT_EQ(read_text_posts(&ix, msg_, key, head, posts, &out, count + 1), 0) << msg_;
    return out;
  }

  // Every word of the model through its key, over the whole range.
  void expect_model(C_POST_DESC* d, const Corpus& c, const std::map<int32_t, std::vector<TextPost>>& model) {
    for (const auto& e : model) {
      const std::string& w = c.word(e.first);
      int32_t key = -1;
      ASSERT_EQ(fpst_find_key(d, session_, &key, w.data(), (int)w.size()), 0) << e.first;
      int32_t posts = 0, occ = 0;
      ASSERT_EQ(fpst_key_counts(d, session_, key, &posts, &occ), 0) << msg_;
      ASSERT_EQ(posts, (int32_t)e.second.size()) << e.first;
      // Occurrences are expected to count posts, not positions: a word in 3 documents with 5
      // positions in each gives 3 for both counters.
      ASSERT_EQ(occ, (int32_t)e.second.size()) << e.first;
      ASSERT_EQ(read(d, key, posts), e.second) << "term " << e.first;
    }
    int32_t total = 0;
    ASSERT_EQ(fpst_key_total(d, session_, &total), 0);
    // The loop looks up only words of the model, so this total is what rules out surplus keys.
    ASSERT_EQ(total, (int32_t)model.size());
    // Documents are numbered from 0, so 2000 of them make 1999 the highest rowid.
    ASSERT_EQ(fpst_verify_posts(d, session_, c.docs() - 1, 0, 0, 0, nullptr, 0), 0) << msg_;
  }

  // Key for key: the same texts, counters and posts.
  void expect_same(C_POST_DESC* a, C_POST_DESC* b) {
    int32_t na = 0, nb = 0;
    ASSERT_EQ(fpst_key_total(a, session_, &na), 0);
    ASSERT_EQ(fpst_key_total(b, session_, &nb), 0);
    ASSERT_EQ(na, nb);
    char ta[BTR_MAX_KEY_LEN + 1], tb[BTR_MAX_KEY_LEN + 1];
    // Keys are paired by number, not looked up by text, so both indexes must have numbered their
    // words alike.
    for (int32_t k = 0; k < na; k++) {
      ASSERT_EQ(fpst_key_text(a, session_, k, ta, sizeof ta), 0) << msg_;
      ASSERT_EQ(fpst_key_text(b, session_, k, tb, sizeof tb), 0) << msg_;
      ASSERT_STREQ(ta, tb) << k;
      int32_t pa, oa, pb, ob;
      ASSERT_EQ(fpst_key_counts(a, session_, k, &pa, &oa), 0);
      ASSERT_EQ(fpst_key_counts(b, session_, k, &pb, &ob), 0);
      ASSERT_EQ(pa, pb) << k;
      ASSERT_EQ(oa, ob) << k;
      ASSERT_EQ(read(a, k, pa), read(b, k, pb)) << k;
    }
  }

  int saved_share_ = 0;
  // Outlives release_bulk, so that acquire_bulk can find the same file again after the volume is
  // reopened.
  int bulk_no_ = -1;
  C_STORAGE_FILE* bulk_file_ = nullptr;
  C_POST_DESC* bulk_ = nullptr;
  C_PAGE_HEAP heap_{};
};

TEST_F(BulkCorpus, NormalAndBulkIndexingGiveTheModel) {
  const Corpus c(corpus_docs(), 3000, 20261215);
  std::map<int32_t, std::vector<TextPost>> model;
  for (int doc = 0; doc < c.docs(); doc++)
    for (const CorpusPost& p : c.document(doc)) {
      // Inserts pass every position, but the model keeps only the first FPST_MAX_LOCATIONS, which
      // is what a longer post is expected to read back as.
      const size_t n = std::min<size_t>(p.positions.size(), FPST_MAX_LOCATIONS);
      // Walking documents upwards leaves each term's posts in ascending order, which the vector
      // comparison in expect_model depends on.
      model[p.term].push_back({doc, p.klass, std::vector<uint16_t>(p.positions.begin(), p.positions.begin() + n)});
    }
  index(desc_, c, false);
  index(bulk_, c, true);
  {
    SCOPED_TRACE("normal");
    expect_model(desc_, c, model);
  }
  {
    SCOPED_TRACE("bulk");
    expect_model(bulk_, c, model);
  }
  expect_same(desc_, bulk_);
  // The bulk file is given back before the volume closes; bulk_ must not be used again until
  // acquire_bulk has renewed it.
  release_bulk();
  reopen_volume();
  acquire_bulk();
  SCOPED_TRACE("after reopening");
  expect_model(bulk_, c, model);
  // Also covers the normal index after reopening: it is compared with bulk_, which has just
  // matched the model.
  expect_same(desc_, bulk_);
}

}  // namespace
