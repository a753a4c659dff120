// Postings written over new frames whose images still hold an earlier
// page's bytes: every byte a record page's format or its records own (the
// header fields, the slot directory, each record's bytes) and every post
// read back are the ones written over zeroed frames. Only the slack (the
// free gap, a record's padding to 4 bytes, the header bytes no layer
// writes) may differ, and the buffer cache hands those out zero.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"

namespace {

// What a new frame of the patterned index holds before its format.
constexpr uint8_t kStale = 0xA5;

// The bytes of a record page that its format and its records own.
std::vector<bool> owned_bytes(const uint8_t* page) {
  std::vector<bool> own(RPAGE_SIZE, false);
  auto mark = [&](int from, int n) {
    for (int i = from; i < from + n && i < RPAGE_SIZE; i++) own[(size_t)i] = true;
  };
  mark(RPAGE_USED_SLOTS, 6);  // slot count, record count, used bytes
  mark(RPAGE_FILE_NO, 4);
  mark(RPAGE_OWN_ID, 4);
  const int slots = rpage_used_slot_count(page);
  // The format writes the first slot entries as free ones; the directory
  // may have grown past them.
  for (int i = 0; i < std::max(slots, RPAGE_INIT_SLOTS) && i < RPAGE_MAX_SLOTS; i++) mark(RPAGE_SLOT0 - 4 * i, 4);
  for (int i = 0; i < slots; i++) {
    const int16_t off = (int16_t)sy_get_le16(page + RPAGE_SLOT0 - 4 * i);
    if (off < 0) continue;
    const bool stub = page_record_flags(page, i, RPAGE_FLAG_FORWARD) != 0;
    mark(off, stub ? 4 : page_record_length(page, i));
  }
  return own;
}

// Both files hold the same pages, the same owned bytes in each, the same
// keys' data and free-space list.
void expect_same_records(TextIndex& zero, TextIndex& stale) {
  ASSERT_EQ(zero.file.pages.size(), stale.file.pages.size());
  for (auto& [id, img] : zero.file.pages) {
    auto it = stale.file.pages.find(id);
    ASSERT_TRUE(it != stale.file.pages.end()) << "page " << id;
    const uint8_t* a = img->page;
    const uint8_t* b = it->second->page;
    const std::vector<bool> own = owned_bytes(a);
    ASSERT_EQ(own, owned_bytes(b)) << "page " << id;
    for (int i = 0; i < RPAGE_SIZE; i++) {
      if (!own[(size_t)i]) continue;
      ASSERT_EQ(a[i], b[i]) << "page " << id << " byte " << i;
    }
  }
  ASSERT_EQ(zero.file.keys.size(), stale.file.keys.size());
  for (size_t k = 0; k < zero.file.keys.size(); k++) {
    const T_KEY_POSTS &x = zero.file.keys[k], &y = stale.file.keys[k];
    EXPECT_TRUE(x.head.w0 == y.head.w0 && x.head.w1 == y.head.w1 && x.post_count == y.post_count &&
                x.occurrences == y.occurrences && x.last_rowid == y.last_rowid)
        << "key " << k;
  }
  EXPECT_EQ(zero.file.room, stale.file.room);
}

std::vector<uint16_t> locs(int count, int step, int salt) {
  std::vector<uint16_t> l;
  for (int k = 0; k < count; k++) l.push_back((uint16_t)(salt % 5 + k * step));
  return l;
}

// Appends posts of rowids from, from + step, ... to term: chain pages,
// their tail record moving from page to page.
void append_posts(TextIndex* t, const std::string& term, int n, int32_t from, int32_t step, int count, int lstep) {
  for (int i = 0; i < n; i++)
    ASSERT_EQ(0, t->insert(term, from + step * i, locs(count, lstep, i), i % 3)) << t->msg;
}

// One post for many rowids below the key's last: merged in chain pages or
// by a rewrite of the posting.
void add_below(TextIndex* t, const std::string& term, std::vector<int32_t> rowids, int count) {
  ASSERT_EQ(0, t->add(term, rowids, locs(count, 7, 1), 2)) << t->msg;
}

// The same post for rowids (ascending) by a rewrite of the whole posting:
// the old posts copied in runs, or read into arrays and packed afresh.
void rewrite_in(TextIndex* t, const std::string& term, std::vector<int32_t> rowids, int count) {
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  const std::vector<uint16_t> l = locs(count, 9, 2);
  ASSERT_EQ(0, fpst_encode_post(t->msg, 0, count, 1, l.data(), entry, &elen)) << t->msg;
  ASSERT_EQ(0, fpst_insert_rowids_by_rewrite(&t->w, t->msg, t->key(term), entry, rowids.data(), (int)rowids.size()))
      << t->msg;
}

void delete_rowids(TextIndex* t, const std::string& term, std::vector<int32_t> rowids) {
  ASSERT_EQ(0, fpst_delete_rowids_locked(&t->w, t->msg, t->key(term), rowids.data(), (int)rowids.size()))
      << t->msg;
}

std::vector<int32_t> every(int32_t from, int32_t to, int32_t step) {
  std::vector<int32_t> v;
  for (int32_t r = from; r < to; r += step) v.push_back(r);
  return v;
}

struct Case {
  const char* name;
  bool extents;  // chain runs in extents of 64 pages
  std::function<void(TextIndex*)> run;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"appends over many chain pages", false,
       [](TextIndex* t) { append_posts(t, "k", 5000, 10, 3, 2, 4); }},
      {"posts with the longest location parts", false,
       [](TextIndex* t) { append_posts(t, "k", 600, 10, 3, 15, 300); }},
      {"rowids merged below the last, in pages and by rewrites", false,
       [](TextIndex* t) {
         append_posts(t, "k", 3000, 10, 3, 1, 5);
         add_below(t, "k", {4001}, 1);
         add_below(t, "k", every(2, 9100, 37), 2);
         rewrite_in(t, "k", every(5, 9100, 101), 15);
       }},
      {"rewrites in runs of 64 pages into extents", true,
       [](TextIndex* t) {
         // Posts of 15 bytes: 18,000 of them fill more than 64 areas.
         append_posts(t, "k", 18000, 1, 2, 12, 4);
         rewrite_in(t, "k", {18000}, 1);
         rewrite_in(t, "k", {2, 9001, 35999, 36002}, 3);
         EXPECT_GT(t->file.extents_made, 0);
       }},
      {"deletes by marks and by rewrites", false,
       [](TextIndex* t) {
         append_posts(t, "k", 3000, 10, 3, 2, 6);
         delete_rowids(t, "k", every(10, 9000, 21));
         append_posts(t, "few", 4, 10, 3, 2, 6);
         delete_rowids(t, "few", {13});
       }},
      {"many small postings sharing pages, grown and emptied", false,
       [](TextIndex* t) {
         for (int round = 0; round < 3; round++)
           for (int k = 0; k < 60; k++)
             append_posts(t, "w" + std::to_string(k), 4 + k % 9, 100 * round + 1, 1 + k % 4, 1 + k % 5, 3);
         for (int k = 0; k < 60; k += 3) delete_rowids(t, "w" + std::to_string(k), every(1, 400, 2));
         for (int k = 1; k < 60; k += 7) {
           char ignored[SY_MSG_SIZE];
           ASSERT_EQ(0, fpst_store_key_posts(&t->w, ignored, t->key("w" + std::to_string(k))));
         }
       }},
  };
  return all;
}

TEST(FpstStaleFrames, RecordsAndPostsAreThoseWrittenOverZeroFrames) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TextIndex zero, stale;
    stale.file.stale = kStale;
    for (TextIndex* t : {&zero, &stale}) {
      if (c.extents) t->ix = t->file.index(FPST_TYPE_TEXT, 0, true);
      ASSERT_NO_FATAL_FAILURE(c.run(t));
    }
    // The pattern is really there: the stale file's slack still shows it.
    size_t patterned = 0;
    for (auto& [id, img] : stale.file.pages) {
      const std::vector<bool> own = owned_bytes(img->page);
      for (int i = 0; i < RPAGE_SIZE; i++) patterned += !own[(size_t)i] && img->page[i] == kStale;
    }
    EXPECT_GT(patterned, 0u);
    ASSERT_NO_FATAL_FAILURE(expect_same_records(zero, stale));
    for (int32_t k = 0; k < (int32_t)zero.file.keys.size(); k++) {
      std::vector<TextPost> a, b;
      ASSERT_EQ(0, zero.read(k, &a)) << zero.msg;
      ASSERT_EQ(0, stale.read(k, &b)) << stale.msg;
      EXPECT_EQ(a, b) << "key " << k;
      EXPECT_EQ((size_t)zero.file.keys[(size_t)k].post_count, a.size()) << "key " << k;
    }
  }
}

}  // namespace
