// Record delete: moves into the trash box and back, permanent deletes and
// the trash box emptied, each followed by a comparison of every indexed
// field's inverted file (IMAGE and AUDIO fields too) with the model; the
// record counts they leave; the refusals and failures, as one table of
// cases; the key hash filling up part-way through a field pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-tdel-hash.h"
#include "src-ts/ts-tdel-int.h"
#include "src-ts/ts-tdel.h"
#include "tests/src-ts/ts-record_table_fixture.h"

namespace {

// The tests use field numbers in this order: 0 is body, 1 title, 6 note. note is the one field
// without an index, and may be null.
const std::vector<FieldDef> kFields = {
    {"body", "TEXT"},        {"title", "STRING"}, {"tags", "STRING LIST"}, {"n", "INT32 UNIQUE"},
    {"pic", "IMAGE"},        {"sound", "AUDIO"},  {"note", "TEXT NULL"},
};
const std::vector<std::string> kIndexed = {"body", "title", "tags", "n", "pic", "sound"};

class RecordDelete : public RecordTable {
 protected:
  void SetUp() override {
    RecordTable::SetUp();
    make(kFields, kIndexed);
  }
  void TearDown() override {
    tdel_set_key_hash_size(nullptr);
    RecordTable::TearDown();
  }
  // The values repeat between records so that terms are shared, except n, which has to be unique.
  // row(1) gives "beta eps common beta", "t1 x", "a1,b1,shared", "1001", "bbcde", "xy1x" and "note
  // words"; the first word of body occurs twice, and even rows have an empty note.
  std::vector<std::string> row(int i) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "eps"};
    std::string body = std::string(words[i % 5]) + " " + words[(i * 3 + 1) % 5] + " common " + words[i % 5];
    return {body,
            "t" + std::to_string(i % 4) + " x",
            "a" + std::to_string(i % 3) + ",b" + std::to_string(i % 2) + ",shared",
            std::to_string(1000 + i),
            std::string(1, (char)('a' + i % 6)) + "bcde",
            "xy" + std::string(1, (char)('0' + i % 3)) + "x",
            i % 2 ? "note words" : ""};
  }
  void fill(int n) {
    for (int i = 0; i < n; i++) insert(row(i));
  }
  // Changes the model only; each test calls it after the matching table call, before expect_exact
  // compares the two.
  void mark(const std::vector<int32_t>& ids, State s) {
    for (int32_t id : ids) model_[id].state = s;
  }
  C_TRASH_BOX* box() { return sfile_get_trash_box(table_); }
  // The field's total length, as the statistics give it, is that of the
  // live records (with the trash box empty).
  void expect_total(int f) {
    // The statistics give an average, so it is multiplied by the model's number of live records to
    // get the total back; the tolerance takes up the rounding.
    int32_t max = 0, min = 0;
    uint32_t max_stale = 0, min_stale = 0;
    double avg = 0;
    ASSERT_EQ(fstat_get(session_, table_, f, &max, &max_stale, &min, &min_stale, &avg), 0) << msg_;
    int64_t total = 0;
    int live = 0;
    for (auto& [id, r] : model_)
      if (r.state == kLive) total += (int64_t)r.values[(size_t)f].size(), live++;
    EXPECT_NEAR(avg * live, (double)total, 0.01) << schema()->fields[f].name;
  }
  std::vector<int32_t> trashed() {
    int32_t* ids = nullptr;
    int32_t n = 0;
    EXPECT_EQ(tbox_load(box(), session_, &ids, &n), 0) << msg_;
    // A copy is returned, so a later change of the box does not alter a result already taken.
    return std::vector<int32_t>(ids, ids + n);
  }
};

TEST_F(RecordDelete, IndexesFollowTrashUndeletePurgeAndEmpty) {
  // Follows the twelve records by number: 5 trashed leave 7 live, 1 restored makes 8, and the
  // purge of two live ones and a trashed one leaves 6 live and 3 in the box.
  fill(12);
  expect_exact("inserted");
  int done = -1;
  std::vector<int32_t> to_trash = {1, 3, 5, 7, 9};
  ASSERT_EQ(tdel_delete_records(session_, table_, to_trash.data(), 5, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 5);
  mark(to_trash, kTrashed);
  expect_exact("trashed records keep their terms");
  EXPECT_EQ(live_count(), 7);

  // Record 4 is live, so it is passed over without an error and only 3 counts.
  std::vector<int32_t> back = {3, 4};
  ASSERT_EQ(tdel_undelete_records(session_, table_, back.data(), 2, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 1) << "4 was not in the trash box";
  mark({3}, kLive);
  EXPECT_EQ(live_count(), 8);

  // Live and trashed records deleted for good, in one batch.
  std::vector<int32_t> purge = {0, 2, 5};
  // The count returned covers live records only, yet trashed record 5 is wiped as well and leaves
  // the box.
  ASSERT_EQ(tdel_delete_records(session_, table_, purge.data(), 3, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 2) << "the trashed one was no live record";
  mark(purge, kWiped);
  expect_exact("purged");
  EXPECT_EQ(trashed(), (std::vector<int32_t>{1, 7, 9})) << "a wiped record leaves the trash box";
  EXPECT_EQ(live_count(), 6);

  // Emptying lowers the stored count with the trash box, so the live count
  // stays where it was.
  int32_t stored_before = stored_count();
  ASSERT_EQ(tdel_empty_trash_box(session_, table_, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 3);
  mark({1, 7, 9}, kWiped);
  expect_exact("emptied");
  EXPECT_EQ(trashed().size(), 0u);
  EXPECT_EQ(live_count(), 6);
  EXPECT_EQ(stored_count(), stored_before - 3);
  expect_total(0);
  // note has no index, but its length statistics must follow the deletes too.
  expect_total(6);

  // The last records go: the statistics start again from nothing.
  std::vector<int32_t> rest;
  for (auto& [id, r] : model_)
    if (r.state == kLive) rest.push_back(id);
  ASSERT_EQ(tdel_purge_records(session_, table_, rest.data(), (int)rest.size(), &done), 0) << msg_;
  EXPECT_EQ(done, 6);
  mark(rest, kWiped);
  expect_exact("all purged");
  EXPECT_EQ(live_count(), 0);
  // The 5 bytes of "short" are fewer than any body deleted before, so a maximum left over from
  // those would show below.
  int32_t id = insert({"short", "s", "a", "1", "zz", "q", ""});
  expect_exact("a new record after all were deleted");
  int32_t max = 0, min = 0;
  // Set to 1 so that the 0 expected below must have been written by the call.
  uint32_t max_stale = 1, min_stale = 1;
  double avg = 0;
  ASSERT_EQ(fstat_get(session_, table_, 0, &max, &max_stale, &min, &min_stale, &avg), 0) << msg_;
  EXPECT_EQ(max, 5) << id;
  EXPECT_EQ(min, 5);
  EXPECT_EQ(max_stale, 0u);
}

TEST_F(RecordDelete, RefusalsAndFailures) {
  fill(4);
  // The cases start from records 0 and 1 live, 2 in the trash box and 3 wiped; 4 is the first id
  // out of range.
  int32_t wiped = 3;
  int done = -1;
  ASSERT_EQ(tdel_purge_records(session_, table_, &wiped, 1, &done), 0) << msg_;
  mark({3}, kWiped);
  int32_t in_box = 2;
  ASSERT_EQ(tdel_delete_records(session_, table_, &in_box, 1, 1, &done), 0) << msg_;
  mark({2}, kTrashed);
  // count is compared only where result is 0. A record already in the asked state, or wiped, is no
  // error and counts 0, while an id outside the table fails the call with a message.
  struct Case {
    const char* what;
    int op;  // 0 trash, 1 purge, 2 undelete, 3 undelete all
    std::vector<int32_t> ids;
    int result;
    int count;
    const char* message;
  } cases[] = {
      {"trash: already there", 0, {2}, 0, 0, nullptr},
      {"trash: deleted for good", 0, {3}, 0, 0, nullptr},
      {"trash: beyond the records", 0, {4}, -1, 0, "record 4 out-of-range (C8197)."},
      {"trash: negative id", 0, {-1}, -1, 0, "record -1 out-of-range (C8197)."},
      {"purge: wiped already", 1, {3}, 0, 0, nullptr},
      {"purge: beyond the records", 1, {9}, -1, 0, "record 9 out-of-range (C8197)."},
      {"undelete: not in the box", 2, {0, 3}, 0, 0, nullptr},
      {"undelete: count 0 restores nothing", 2, {}, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msg_[0] = 0;
    // Set to -1 so that a call which leaves done unwritten does not pass for a count of 0.
    done = -1;
    int r = c.op == 0   ? tdel_delete_records(session_, table_, c.ids.data(), (int)c.ids.size(), 1, &done)
            : c.op == 1 ? tdel_delete_records(session_, table_, c.ids.data(), (int)c.ids.size(), 0, &done)
                        : tdel_undelete_records(session_, table_, c.ids.data(), (int)c.ids.size(), 0, &done);
    // Every negative result is folded into -1, as the table only tells success from failure.
    EXPECT_EQ(r < 0 ? -1 : r, c.result);
    if (c.result == 0) {
      EXPECT_EQ(done, c.count);
    }
    if (c.message != nullptr) {
      EXPECT_STREQ(msg_, c.message);
    }
    // No case may change anything, so the box and the indexes are compared with the same model
    // after each.
    EXPECT_EQ(trashed(), (std::vector<int32_t>{2}));
    expect_exact(c.what);
  }
  // With the last argument 1 the id list is not needed. With 0, as in the last case above, an
  // empty list restores nothing.
  ASSERT_EQ(tdel_undelete_records(session_, table_, nullptr, 0, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 1) << "the flag restores the whole box";
  EXPECT_EQ(trashed().size(), 0u);
}

// A record whose value cannot be read, or cut into terms, is not wiped: it
// would leave posts that nothing could remove.
TEST_F(RecordDelete, UnreadableValueFailsBeforeAnyWipe) {
  fill(3);
  // Record 1's stored form replaced by bytes that are no record.
  std::string good;
  {
    Image im(schema(), nullptr);
    ASSERT_EQ(trio_load_record(session_, table_, im.get(), 1), 0) << msg_;
    // The stored bytes are copied out of the image, which ends with this block, so that the record
    // can be put back later.
    good.assign((const char*)im->stored.data, (size_t)im->stored_length);
  }
  const char junk[] = "\x7f\x7f\x7f\x7f";
  // This writes below the level of fields and terms: the record's bytes change while its posts
  // stay in the indexes.
  ASSERT_EQ(aclb_update(table_, session_, 1, junk, 4, nullptr), 0) << msg_;
  // The good record comes first on purpose: a purge that wiped each record as it read it would
  // already have lost record 0 when it met record 1.
  std::vector<int32_t> ids = {0, 1};
  int done = -1;
  EXPECT_LT(tdel_purge_records(session_, table_, ids.data(), 2, &done), 0);
  EXPECT_NE(msg_[0], 0);
  int state = -1;
  T_RECORD_ADDR addr;
  ASSERT_EQ(aclb_get_state(table_, session_, 0, &addr, &state), 0) << msg_;
  EXPECT_EQ(state, ACLB_LIVE) << "nothing was wiped";
  ASSERT_EQ(aclb_get_state(table_, session_, 1, &addr, &state), 0) << msg_;
  EXPECT_EQ(state, ACLB_LIVE);

  // A language the word cutter refuses: the delete fails, the record stays
  // with its terms.
  int32_t id = insert(row(5), 1);
  // The cutter is replaced after the insert, so the record has its posts; the delete has to cut
  // the value again to know which terms to remove, and fails there.
  ftix_set_word_cutters(
      [](char* msg, term_callback, void*, const char*, int, int, int, int, int) {
        return sy_msg(msg, "cutter down.");
      },
      nullptr);
  int32_t one = id;
  EXPECT_EQ(tdel_purge_records(session_, table_, &one, 1, &done), -1);
  EXPECT_STREQ(msg_, "cutter down.");
  // The working cutters and record 1's own bytes are both put back before the comparison, which
  // expects all four records live with their terms.
  ftix_set_word_cutters(plain_cut_words, plain_cut_lines);
  ASSERT_EQ(aclb_update(table_, session_, 1, good.data(), (int)good.size(), nullptr), 0) << msg_;
  expect_exact("after the failed deletes");
}

// Terms that stand for marked-up text are removed as the text they stand
// for, which is what their insert posted.
TEST_F(RecordDelete, MarkedUpTextLosesEveryTerm) {
  std::vector<std::string> v = row(0);
  v[0] = "<tm>see <em2>big</em> <vt>New York</vt><!-- not --></tm>";
  int32_t id = insert(v);
  // Three terms are expected: "New York" stands as one, and the comment in the markup gives none.
  // This fixes what the insert posted before the delete is tried.
  ASSERT_EQ(read_index(schema()->index_files[0], session_, msg_),
            (IndexPosts{{"see", {"0:0:1"}}, {"big", {"0:2:2"}}, {"New York", {"0:0:3"}}}));
  int done = 0;
  ASSERT_EQ(tdel_purge_records(session_, table_, &id, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 1);
  // It was the only record, so every index must end up empty, not just that of body.
  for (int f = 0; f < fields(); f++)
    if (schema()->fields[f].indexed) {
      EXPECT_EQ(read_index(schema()->index_files[f], session_, msg_).size(), 0u) << f;
    }
}

TEST_F(RecordDelete, KeyHashFillingUpTakesMorePasses) {
  // Field 1 (STRING) yields one key per record; titles t0..t3 repeat, so a
  // key gets several rowids and blocks as well.
  fill(12);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 12; i++) ids.push_back(i);
  // size is the key hash's size for one case. Too small a hash either fails at once or runs out of
  // passes; a middling one gets through by working in several passes.
  struct Case {
    const char* what;
    T_DKH_SIZE size;
    int count;
    int result;
    const char* message;
  } cases[] = {
      {"no entry fits", {1, 16}, 12, -1, "cannot continue operation 1/0/12."},
      {"two keys a pass", {1, 96}, 12, 0, nullptr},
      {"too many full passes", {1, 48}, 12, -1, "memory used up temporarily (1,11,12)."},
  };
  // The cases share one table, so their order counts: the second empties the index of field 1, and
  // the third then runs on the same twelve ids.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int gathered = -1;
    // Room for all twelve ids, filled with -1 so that a slot never written shows in the
    // comparison.
    std::vector<int32_t> got(12, -1);
    msg_[0] = 0;
    int r = tdel_remove_field_terms_sized(session_, table_, ids.data(), c.count, 1, nullptr, nullptr, got.data(),
                                          &gathered, &c.size);
    EXPECT_EQ(r, c.result) << msg_;
    if (c.message != nullptr) {
      EXPECT_STREQ(msg_, c.message);
    }
    if (r == 0) {
      // Over several passes each record must be gathered once and in the order given, with none
      // lost or repeated where one pass ends and the next begins.
      EXPECT_EQ(gathered, 12);
      EXPECT_EQ(got, ids);
      EXPECT_EQ(read_index(schema()->index_files[1], session_, msg_).size(), 0u) << "every key's posts removed";
    }
  }
}

TEST_F(RecordDelete, KeyHashKeepsRowidsPerKeyInOrder) {
  C_DELETE_KEY_HASH h;
  ASSERT_EQ(dkh_init(&h, msg_, nullptr, 2, 4096), 0) << msg_;
  // Even rowids go to key 4101 and odd ones to key 5, 35 each. The two keys differ by 4096 so that
  // they meet in one bucket, and 4101 comes first because rowid 0 is even.
  for (int32_t r = 0; r < 70; r++) ASSERT_EQ(dkh_add(&h, msg_, r % 2 ? 5 : 5 + 4096, r), 0) << msg_;
  ASSERT_EQ(dkh_add(&h, msg_, 7, 1), 0) << msg_;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> seen;
  dkh_walk(
      &h,
      [](const T_DELETE_KEY_ENTRY* e, void* ctx) {
        // The entry gives its number of rowids, and dkh_entry_rowids writes them all into the
        // buffer, which must therefore be sized from count first.
        std::vector<int32_t> ids((size_t)e->count);
        dkh_entry_rowids(e, ids.data());
        ((decltype(seen)*)ctx)->push_back({e->key, ids});
        return 0;
      },
      &seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, 4101) << "one bucket, keys in the order they came";
  EXPECT_EQ(seen[1].first, 5);
  EXPECT_EQ(seen[2].first, 7);
  std::vector<int32_t> even, odd;
  for (int32_t r = 0; r < 70; r++) (r % 2 ? odd : even).push_back(r);
  EXPECT_EQ(seen[0].second, even);
  EXPECT_EQ(seen[1].second, odd);
  // After a reset the hash can still be walked and has no entries; it is released only by
  // dkh_free.
  dkh_reset(&h);
  int n = 0;
  // The comma expression counts the entry and still returns 0, as the first walk's callback does.
  dkh_walk(&h, [](const T_DELETE_KEY_ENTRY*, void* ctx) { return ++*(int*)ctx, 0; }, &n);
  EXPECT_EQ(n, 0);
  dkh_free(&h);
  EXPECT_EQ(dkh_buffer_count(0), 8);
  EXPECT_EQ(dkh_buffer_count(10 * 1024), 5);
  // A number of 0 is refused with a message, whereas dkh_buffer_count turns a size of 0 into 8.
  EXPECT_EQ(dkh_init(&h, msg_, nullptr, 0, 4096), -1);
  EXPECT_STREQ(msg_, "insufficient working memory (C9284).");
}

TEST_F(RecordDelete, EmptyingALargeTrashBoxByLimit) {
  for (int i = 0; i < 300; i++) insert(row(i));
  std::vector<int32_t> all;
  for (int32_t i = 0; i < 300; i++) all.push_back(i);
  int done = -1;
  ASSERT_EQ(tdel_delete_records(session_, table_, all.data(), 300, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 300);
  // The limit of 200 leaves 100 in the box; being the lowest ids, those taken are 0 to 199.
  ASSERT_EQ(tdel_empty_trash_box(session_, table_, 200, &done), 0) << msg_;
  EXPECT_EQ(done, 200);
  std::vector<int32_t> left = trashed();
  ASSERT_EQ(left.size(), 100u);
  EXPECT_EQ(left.front(), 200) << "the lowest ids go first";
  // The hundred still in the box count as trashed, so the comparison expects their terms to be
  // there still.
  for (int32_t i = 0; i < 300; i++) model_[i].state = i < 200 ? kWiped : kTrashed;
  expect_exact("200 emptied");
  // A limit of 0 takes all that is left, and both counts must then come down to 0.
  ASSERT_EQ(tdel_empty_trash_box(session_, table_, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 100);
  EXPECT_EQ(live_count(), 0);
  EXPECT_EQ(stored_count(), 0);
}

}  // namespace
