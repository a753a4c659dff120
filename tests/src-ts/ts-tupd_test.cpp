// Record update: one record and many, each followed by a comparison of
// every indexed field's inverted file (IMAGE and AUDIO fields too) with
// the model; that only changed fields are re-indexed (the indexer's CPU
// yield counts every term it hands over, so an untouched field costs no
// step); the term-list difference of a text; the composite key's hidden
// field; the failures, as one table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-tupd.h"
#include "tests/src-ts/ts-record_table_fixture.h"

namespace {

const std::vector<FieldDef> kFields = {
    {"body", "TEXT"}, {"title", "STRING"}, {"tags", "STRING LIST"}, {"n", "INT32 UNIQUE"},
    {"pic", "IMAGE"}, {"sound", "AUDIO"},  {"note", "STRING"},
};
const std::vector<std::string> kIndexed = {"body", "title", "tags", "n", "pic", "sound"};
enum { kBody, kTitle, kTags, kN, kPic, kSound, kNote };

class RecordUpdate : public RecordTable {
 protected:
  void TearDown() override {
    ts_conf()->rlimit_cpu = saved_rlimit_;
    RecordTable::TearDown();
  }
  void make_table() {
    make(kFields, kIndexed);
    for (int i = 0; i < 6; i++)
      insert({"alpha beta gamma w" + std::to_string(i), "t" + std::to_string(i % 3), "a,b" + std::to_string(i),
              std::to_string(100 + i), "pq" + std::to_string(i) + "xy", "ab" + std::to_string(i % 2), "note"});
  }
  // Binds the named fields and sets their new values.
  void values(const char* fields, const std::vector<std::string>& v, int language = 1) {
    bind(fields);
    set_update(v, language);
  }
  // The model after an update of the bound fields of the listed records.
  void apply(const std::vector<int32_t>& ids, const std::vector<int>& fields, const std::vector<std::string>& v,
             int language = 1) {
    for (int32_t id : ids) {
      Row& r = model_[id];
      for (size_t k = 0; k < fields.size(); k++) r.values[(size_t)fields[k]] = v[k];
      r.language = language;
      int hidden = schema()->key_member_count >= 2 ? schema()->primary_field : -1;
      if (hidden >= 0) r.values[(size_t)hidden] = stored(id)[(size_t)hidden];
    }
  }
  // Steps of the indexer's CPU yield taken by f.
  template <class F>
  int64_t steps(F f) {
    ts_conf()->rlimit_cpu = 9999;
    int64_t s0 = 0, s1 = 0, z = 0;
    ftix_cpu_yield_counts(&s0, &z);
    f();
    ftix_cpu_yield_counts(&s1, &z);
    ts_conf()->rlimit_cpu = saved_rlimit_;
    return s1 - s0;
  }
  int32_t saved_rlimit_ = ts_conf()->rlimit_cpu;
};

TEST_F(RecordUpdate, OneRecordMovesOnlyTheTermsThatChanged) {
  make_table();
  // A text whose first word goes, two stay where they were, one comes.
  values("body", {"zeta beta gamma w1 delta"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 1), 0) << msg_;
  apply({1}, {kBody}, {"zeta beta gamma w1 delta"});
  expect_exact("text difference");
  // Words that move take their new locations, in place of their posts
  // without the warning of a rowid posted twice.
  values("body", {"gamma w1"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 1), 0) << msg_;
  apply({1}, {kBody}, {"gamma w1"});
  expect_exact("moved words");
  EXPECT_EQ(log_text().find("already exists"), std::string::npos) << log_text();

  // Every kind of indexed field, IMAGE and AUDIO included, and a field
  // without an index.
  std::vector<std::string> v = {"new words", "t9", "c,d", "777", "zzzzz", "cdc", "other"};
  values("body title tags n pic sound note", v);
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 4), 0) << msg_;
  apply({4}, {kBody, kTitle, kTags, kN, kPic, kSound, kNote}, v);
  expect_exact("every field");

  // Values equal to the stored ones: nothing written, no term touched.
  EXPECT_EQ(steps([&] { EXPECT_EQ(tupd_update_one(session_, table_, img(), 4), 1) << msg_; }), 0);
  int updated = -1;
  ASSERT_EQ(tupd_update_records(session_, table_, img(), std::vector<int32_t>{4}.data(), 1, &updated), 0) << msg_;
  EXPECT_EQ(updated, 1);
  // Only the field that changed costs index work: the unchanged text is
  // not cut again.
  values("body note", {"new words", "changed"});
  EXPECT_EQ(steps([&] { EXPECT_EQ(tupd_update_by_id(session_, table_, img(), 4), 0) << msg_; }), 0);
  apply({4}, {kNote}, {"changed"});
  expect_exact("plain field only");
  // Another language changes every bound field.
  values("body note", {"new words", "changed"}, 2);
  EXPECT_GT(steps([&] { EXPECT_EQ(tupd_update_by_id(session_, table_, img(), 4), 0) << msg_; }), 0);
  apply({4}, {kBody, kNote}, {"new words", "changed"}, 2);
  expect_exact("language");
}

TEST_F(RecordUpdate, MarkedUpTextComparesTheTextOfItsTerms) {
  make({{"body", "TEXT"}}, {"body"});
  insert({"<tm>see <em2>big</em> <vt>New York</vt></tm>"});
  values("body", {"<tm>see <em3>big</em> <vt>Old Town</vt></tm>"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 0), 0) << msg_;
  EXPECT_EQ(read_index(schema()->index_files[0], session_, msg_),
            (IndexPosts{{"see", {"0:0:1"}}, {"big", {"0:3:2"}}, {"Old Town", {"0:0:3"}}}));
}

TEST_F(RecordUpdate, ManyRecordsInOnePassPerField) {
  make_table();
  int done = 0;
  int32_t trashed = 3;
  ASSERT_EQ(tdel_delete_records(session_, table_, &trashed, 1, 1, &done), 0) << msg_;
  model_[3].state = kTrashed;
  // Record 1 has the new title already; record 3 is in the trash box.
  std::vector<std::string> v = {"t1", "x,y", "qqqqq", "ef"};
  values("title tags pic sound", v);
  std::vector<int32_t> ids = {0, 1, 2, 3, 5};
  int updated = -1;
  ASSERT_EQ(tupd_update_records(session_, table_, img(), ids.data(), 5, &updated), 0) << msg_;
  EXPECT_EQ(updated, 4);
  apply({0, 1, 2, 5}, {kTitle, kTags, kPic, kSound}, v);
  expect_exact("bulk update");

  // A second run changes nothing and costs no index work.
  EXPECT_EQ(steps([&] {
              ASSERT_EQ(tupd_update_records(session_, table_, img(), ids.data(), 5, &updated), 0) << msg_;
            }),
            0);
  EXPECT_EQ(updated, 0);
  // Only the records whose value differs are re-indexed and rewritten.
  values("title note", {"t1", "bulk"});
  ASSERT_EQ(tupd_update_records(session_, table_, img(), std::vector<int32_t>{1, 4}.data(), 2, &updated), 0)
      << msg_;
  EXPECT_EQ(updated, 2);
  apply({1, 4}, {kTitle, kNote}, {"t1", "bulk"});
  expect_exact("partly changed");
}

// Words that every record holds have postings of several full chain pages,
// and an update rewrites such a posting from the posts it holds. Updates
// that move words past 127 places (their deltas then take two bytes),
// repeat them, drop them and bring new ones, and then move them back, must
// leave what indexing the final texts from scratch gives.
TEST_F(RecordUpdate, UpdatesOfWordsOverManyPagesLeaveWhatARebuildGives) {
  make({{"body", "TEXT"}}, {"body"});
  const int kRecords = 2500;
  auto first = [](int i) {
    std::string t = "aa bb cc aa dd";
    for (int k = 0; k < i % 3; k++) t += " x";
    return t + " ee";
  };
  auto moved = [](int i) {
    std::string t = "bb";
    // Distinct fillers: a post keeps at most 15 locations of its word.
    for (int k = 0; k < 130 + i % 5; k++) t += " f" + std::to_string(k);
    return t + " aa cc aa aa aa ff";
  };
  for (int i = 0; i < kRecords; i++) insert({first(i)});
  expect_exact("inserted");
  std::vector<int32_t> changed;
  for (int i = 3; i < kRecords; i += 7) {
    values("body", {moved(i)});
    ASSERT_EQ(tupd_update_by_id(session_, table_, img(), i), 0) << msg_;
    apply({i}, {0}, {moved(i)});
    changed.push_back(i);
  }
  expect_exact("moved far");
  // Back to the first texts, many records in one pass.
  values("body", {first(3)});
  int updated = -1;
  std::vector<int32_t> some;
  for (int32_t i : changed)
    if (i % 3 == 0) some.push_back(i);
  ASSERT_EQ(tupd_update_records(session_, table_, img(), some.data(), (int)some.size(), &updated), 0) << msg_;
  EXPECT_EQ(updated, (int)some.size());
  apply(some, {0}, {first(3)});
  expect_exact("moved back");
}

TEST_F(RecordUpdate, CompositeKeyTermsMoveOnlyWithTheKey) {
  make({{"a", "STRING"}, {"b", "INT32"}, {"c", "STRING"}}, {}, {{"PRIMARY KEY", "k", 2, "a", "b"}});
  for (int i = 0; i < 4; i++) insert({"k" + std::to_string(i), std::to_string(i), "c"});
  expect_exact("inserted");
  int hidden = schema()->primary_field;
  ASSERT_EQ(hidden, 3);
  // A key member changes: the hidden key field's terms follow.
  values("b c", {"7", "c2"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 1), 0) << msg_;
  apply({1}, {1, 2}, {"7", "c2"});
  EXPECT_NE(model_[1].values[3], model_[0].values[3]);
  expect_exact("key member changed");
  // A member bound with its old value: the key stays, no term work.
  values("a c", {"k2", "c3"});
  EXPECT_EQ(steps([&] { ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 2), 0) << msg_; }), 0);
  apply({2}, {0, 2}, {"k2", "c3"});
  expect_exact("key unchanged");
  // Many records: each changed record's key moves.
  values("b", {"5"});
  int updated = -1;
  ASSERT_EQ(tupd_update_records(session_, table_, img(), std::vector<int32_t>{0, 3}.data(), 2, &updated), 0)
      << msg_;
  EXPECT_EQ(updated, 2);
  apply({0, 3}, {1}, {"5"});
  expect_exact("many keys");

  // By key values and by the image's own key.
  values("c", {"by key"});
  int32_t rowid = -1;
  const char* key[] = {"k2", "2"};
  ASSERT_EQ(tupd_update_by_key(session_, table_, img(), key, 2, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 2);
  EXPECT_EQ(stored(2)[2], "by key");
  values("a b c", {"k1", "7", "own"});
  ASSERT_EQ(tupd_update_by_own_key(session_, table_, img(), &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 1);
  EXPECT_EQ(stored(1)[2], "own");
}

// The hidden key field bound without a member: its own text would change
// the stored key and leave the index entry of the old one, so it is
// refused; the key it already has passes, and a member moves it as before.
TEST_F(RecordUpdate, TheHiddenKeyFollowsOnlyItsMembers) {
  make({{"a", "STRING"}, {"b", "INT32"}, {"c", "STRING"}}, {}, {{"PRIMARY KEY", "k", 2, "a", "b"}});
  for (int i = 0; i < 2; i++) insert({"k" + std::to_string(i), std::to_string(i), "c"});
  std::string key = stored(1)[3];
  values("PRIMARY c", {"made up", "c1"});
  msg_[0] = 0;
  EXPECT_EQ(tupd_update_by_id(session_, table_, img(), 1), -1);
  EXPECT_STREQ(msg_, "key field 'PRIMARY' cannot be changed without a member of the key.");
  EXPECT_EQ(stored(1)[3], key);
  expect_exact("own key text refused");
  values("PRIMARY c", {key, "c2"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 1), 0) << msg_;
  apply({1}, {2}, {"c2"});
  expect_exact("the same key text");
  values("PRIMARY a", {"made up", "k9"});
  ASSERT_EQ(tupd_update_by_id(session_, table_, img(), 1), 0) << msg_;
  apply({1}, {0}, {"k9"});
  EXPECT_NE(stored(1)[3], key);
  expect_exact("with a member");
}

TEST_F(RecordUpdate, Failures) {
  make_table();
  int done = 0;
  int32_t trashed = 2, wiped = 3;
  ASSERT_EQ(tdel_delete_records(session_, table_, &trashed, 1, 1, &done), 0) << msg_;
  ASSERT_EQ(tdel_delete_records(session_, table_, &wiped, 1, 0, &done), 0) << msg_;
  model_[2].state = kTrashed;
  model_[3].state = kWiped;
  struct Case {
    const char* what;
    int op;  // 0 by id, 1 by key values, 2 by own key
    int32_t rowid;
    std::vector<const char*> key;
    const char* message;
  } cases[] = {
      {"in the trash box", 0, 2, {}, "cannot update record 2 already deleted."},
      {"deleted for good", 0, 3, {}, "cannot update record 3 already deleted."},
      {"beyond the records", 0, 6, {}, "cannot update record 6 already deleted."},
      {"negative id", 0, -4, {}, "cannot update record -4 already deleted."},
      {"by key without one", 1, 0, {"x"}, "primary key not defined."},
      {"by own key without one", 2, 0, {}, "primary key not defined."},
  };
  values("note", {"never"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msg_[0] = 0;
    int32_t rowid = -1;
    int r = c.op == 0   ? tupd_update_by_id(session_, table_, img(), c.rowid)
            : c.op == 1 ? tupd_update_by_key(session_, table_, img(), c.key.data(), (int)c.key.size(), &rowid)
                        : tupd_update_by_own_key(session_, table_, img(), &rowid);
    EXPECT_EQ(r, -1);
    EXPECT_STREQ(msg_, c.message);
    expect_exact(c.what);
  }
}

TEST_F(RecordUpdate, KeyThatNoLiveRecordHas) {
  make({{"a", "STRING PRIMARY"}, {"c", "STRING"}}, {});
  insert({"k0", "c"});
  insert({"k1", "c"});
  int done = 0;
  int32_t one = 1;
  ASSERT_EQ(tdel_delete_records(session_, table_, &one, 1, 1, &done), 0) << msg_;
  values("c", {"x"});
  int32_t rowid = -1;
  const char* absent[] = {"nope"};
  EXPECT_EQ(tupd_update_by_key(session_, table_, img(), absent, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'nope' not exists.");
  const char* trashed[] = {"k1"};
  EXPECT_EQ(tupd_update_by_key(session_, table_, img(), trashed, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'k1' not exists.");
  const char* live[] = {"k0"};
  ASSERT_EQ(tupd_update_by_key(session_, table_, img(), live, 1, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 0);
}

}  // namespace
