// A random model of a text index: adds, location sets for many rowids,
// deletes and reorders on many keys, under both QUICK_UPDATE settings;
// every key reads back equal to the model, its counters agree, and once
// everything is deleted no page is left. Run over the in-memory index file
// and over an index storage file of a real volume, closed and opened again
// on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

typedef std::map<int32_t, TextPost> KeyModel;

template <class Ix>
struct Model {
  Ix* t;
  std::mt19937 rng;
  std::map<std::string, KeyModel> keys;
  std::map<std::string, int32_t> next_rowid;

  int pick(int n) { return (int)(rng() % (unsigned)n); }

  std::vector<uint16_t> locations() {
    std::vector<uint16_t> l((size_t)pick(19));
    for (auto& v : l) v = (uint16_t)pick(20000);
    std::sort(l.begin(), l.end());
    return l;
  }
  static TextPost post(int32_t rowid, int klass, const std::vector<uint16_t>& l) {
    size_t keep = std::min<size_t>(l.size(), FPST_MAX_LOCATIONS);
    return {rowid, klass, std::vector<uint16_t>(l.begin(), l.begin() + (long)keep)};
  }

  void step() {
    // A few keys take most posts, so postings grow into chains of pages.
    int r = pick(10);
    std::string term = "k" + std::to_string(r < 4 ? 0 : r < 6 ? 1 : pick(40));
    KeyModel& km = keys[term];
    int op = pick(100);
    int klass = pick(8);
    if (op < 55) {
      int32_t& next = next_rowid[term];
      int32_t rowid = pick(10) == 0 ? pick(next + 1) : (next += 1 + pick(40));
      std::vector<uint16_t> l = locations();
      ASSERT_EQ(0, t->insert(term, rowid, l, klass)) << t->m();
      km[rowid] = post(rowid, klass, l);
    } else if (op < 72) {
      // Location sets land anywhere in the key's rowid range and a little
      // above it: in ring pages, the last full page, the tail or a single
      // record, now and then more than a page's worth at once.
      int32_t span = std::max<int32_t>(3000, next_rowid[term] + 200);
      std::vector<int32_t> list((size_t)(1 + (pick(30) == 0 ? 150 + pick(300) : pick(20))));
      int32_t base = pick(span);
      for (auto& r : list) r = pick(4) ? base + pick(400) : pick(span);
      tally(term, list);
      std::vector<uint16_t> l = locations();
      ASSERT_EQ(0, t->add(term, list, l, klass)) << t->m();
      for (int32_t r : list) km[r] = post(r, klass, l);
    } else if (op < 90) {
      std::vector<int32_t> list;
      for (int i = pick(8); i >= 0; i--) {
        if (!km.empty() && pick(3)) {
          auto it = km.begin();
          std::advance(it, pick((int)km.size()));
          list.push_back(it->first);
        } else {
          list.push_back(pick(3000));
        }
      }
      int rc = fpst_delete_rowids_by_keyword(t->wr(), t->m(), term.data(), (int)term.size(), list.data(),
                                             (int)list.size());
      ASSERT_EQ(t->key(term) == -1 ? 1 : 0, rc) << t->m();
      for (int32_t r : list) km.erase(r);
    } else if (op < 95) {
      // The two big keys keep growing; the others are emptied now and then.
      if (r < 6) return;
      std::vector<int32_t> list;
      for (auto& p : km) list.push_back(p.first);
      if (t->key(term) == -1) return;
      ASSERT_EQ(0, fpst_delete_rowids_by_key(t->wr(), t->m(), t->key(term), list.data(), (int)list.size()))
          << t->m();
      km.clear();
    } else {
      if (t->key(term) == -1) return;
      ASSERT_EQ(0, fpst_store_key_posts(t->wr(), t->m(), t->key(term))) << t->m();
    }
  }

  int longest_chain_form = 0;
  // Records that location sets fell into, by kind (single record, ring
  // page, last full page, tail), and the most ring pages seen at once with
  // an overflow record (when the index can tell).
  int kinds[4] = {0, 0, 0, 0};
  int most_overflow = 0;
  int (*overflow_pages)(Ix*) = nullptr;

  void tally(const std::string& term, const std::vector<int32_t>& list) {
    if (t->key(term) == -1) return;
    T_POST_HEAD head = t->data(term).head;
    if (head.w0 < 0) return;
    for (int32_t r : list) {
      T_CHAIN_SPOT spot;
      if (fpst_find_chain_page(&t->wr()->ix->pages, t->m(), head, r, &spot) == 0) kinds[spot.kind]++;
    }
  }

  void check() {
    for (auto& k : keys) {
      if (t->key(k.first) == -1) {
        ASSERT_TRUE(k.second.empty()) << k.first;
        continue;
      }
      std::vector<TextPost> got, want;
      for (auto& p : k.second) want.push_back(p.second);
      ASSERT_EQ(0, t->read(k.first, &got)) << k.first << ": " << t->m();
      ASSERT_EQ(want, got) << k.first;
      T_KEY_POSTS kp = t->data(k.first);
      ASSERT_EQ((int)want.size(), kp.post_count) << k.first;
      ASSERT_EQ((int)want.size(), kp.occurrences) << k.first;
      ASSERT_EQ(want.empty(), kp.head.w0 == -1) << k.first;
      T_CHAIN_FORM form;
      ASSERT_EQ(0, fpst_chain_type(&t->wr()->ix->pages, t->m(), kp.head, &form)) << t->m();
      longest_chain_form = std::max(longest_chain_form, form.type);
    }
    if (overflow_pages) most_overflow = std::max(most_overflow, overflow_pages(t));
  }

  // Steps, checking every 500, and then every key deleted whole.
  void run(int steps, void (*midway)(Ix*)) {
    for (int i = 1; i <= steps; i++) {
      ASSERT_NO_FATAL_FAILURE(step()) << "step " << i;
      if (i % 500 == 0) {
        ASSERT_NO_FATAL_FAILURE(check()) << "step " << i;
      }
      if (i == steps / 2 && midway) {
        midway(t);
        ASSERT_NO_FATAL_FAILURE(check()) << "after reopening";
      }
    }
    for (auto& k : keys) {
      if (t->key(k.first) == -1) continue;
      ASSERT_EQ(0, fpst_delete_rowids_by_key(t->wr(), t->m(), t->key(k.first), nullptr, FPST_DELETE_ALL)) << t->m();
      k.second.clear();
    }
    EXPECT_GE(longest_chain_form, 5);
    for (int k = 0; k < 4; k++) EXPECT_GT(kinds[k], 0) << "kind " << k;
    if (overflow_pages && t->wr()->ix->quick_update) {
      EXPECT_GT(most_overflow, 0);
    }
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_TRUE(t->no_pages_left());
  }
};

class FpstPostModel : public ::testing::TestWithParam<int> {};

TEST_P(FpstPostModel, EveryKeyReadsBackAsTheModel) {
  TextIndex t(GetParam());
  t.w.reservation_factor = 5;
  Model<TextIndex> m{&t, std::mt19937(20261215u + (unsigned)GetParam()), {}, {}};
  m.overflow_pages = [](TextIndex* x) {
    int n = 0;
    for (auto& p : x->file.pages) {
      uint8_t* pg = p.second->page;
      if (rpage_used_slot_count(pg) < 1 || page_record_length(pg, 0) != FPST_FULL_RECORD) continue;
      T_CHAIN_HEADER h;
      fpst_get_chain_header(page_record_ptr(pg, 0), &h);
      if (h.overflow_page != -1) n++;
    }
    return n;
  };
  m.run(4000, nullptr);
  EXPECT_EQ(0, t.file.fixed);
}

// The same over an index storage file of a real volume: pages through the
// buffer cache and the free-size list, keys in the B-tree.
class FpstPostStoreModel : public FpstStore, public ::testing::WithParamInterface<int> {
 public:
  FpstPostStoreModel() { post_type_ = FPST_TYPE_TEXT; }
  void SetUp() override {
    FpstStore::SetUp();
    // Every key exists before the run, so the pages it leaves can be
    // counted against these.
    for (int i = 0; i < 40; i++) add_key("k" + std::to_string(i));
    bind();
    free_before_ = volume_free_pages();
  }
  void bind() {
    ix_ = index(GetParam());
    fpst_writer_bind(&dw_, &ix_, desc_, session_);
    dw_.w.reservation_factor = 5;
  }
  static void reopen(FpstPostStoreModel* t) {
    t->reopen_volume();
    t->bind();
  }

  T_FPST_WRITER* wr() { return &dw_.w; }
  char* m() { return msg_; }
  // The file's first record page was there before any post: it stays, or
  // goes back too when posts filled and emptied it.
  bool no_pages_left() {
    int64_t after = volume_free_pages();
    for (int32_t p : listed_pages())
      if (p != file_->entry.first_record_page) return false;
    return after == free_before_ || after == free_before_ + 1;
  }
  int insert(const std::string& term, int32_t rowid, std::vector<uint16_t> locs, int klass) {
    return fpst_insert_post(wr(), msg_, term.data(), (int)term.size(), (int)locs.size(), klass, locs.data(), rowid);
  }
  int add(const std::string& term, std::vector<int32_t> rowids, std::vector<uint16_t> locs, int klass) {
    return fpst_add_post_locations(wr(), msg_, term.data(), (int)term.size(), (int)locs.size(), klass, locs.data(),
                                   rowids.data(), (int)rowids.size());
  }
  int32_t key(const std::string& term) {
    int32_t k = -1;
    return fpst_find_key(desc_, session_, &k, term.data(), (int)term.size()) == 0 ? k : -1;
  }
  T_KEY_POSTS data(const std::string& term) { return FpstStore::key(key(term)); }
  int read(const std::string& term, std::vector<TextPost>* out) {
    T_KEY_POSTS kp = data(term);
    return read_text_posts(&ix_, msg_, key(term), kp.head, kp.post_count, out) < 0 ? -1 : 0;
  }

  T_FPST_INDEX ix_;
  T_FPST_DESC_WRITER dw_;
  int64_t free_before_ = 0;
};

TEST_P(FpstPostStoreModel, EveryKeyReadsBackAsTheModelAcrossAReopen) {
  Model<FpstPostStoreModel> m{this, std::mt19937(20261216u + (unsigned)GetParam()), {}, {}};
  m.run(2000, &FpstPostStoreModel::reopen);
}

INSTANTIATE_TEST_SUITE_P(QuickUpdate, FpstPostStoreModel, ::testing::Values(0, 1));
INSTANTIATE_TEST_SUITE_P(QuickUpdate, FpstPostModel, ::testing::Values(0, 1));

}  // namespace
