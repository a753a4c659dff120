// A table's whole life through the exports alone: 1,000 records inserted
// in transactions of 100, read back by id and by primary key, 100 updated
// (by id, by key and by selection), 100 moved into the trash box (by id,
// by key and by selection), 50 taken back and the rest deleted for good.
// After every step each indexed field's inverted file holds exactly the
// terms of the live records, compared with a model of the same values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

const int kRecords = 1000;

struct Row {
  int id, n;
  std::string title, tag, note;
};

std::string key10(int v) {
  char text[16];
  snprintf(text, sizeof text, "%010d", v);
  return text;
}

class Lifecycle : public VolumeFolder {
 protected:
  void SetUp() override {
    VolumeFolder::SetUp();
    create_table("DOC", {{"id", "INT32 PRIMARY"},
                         {"title", "STRING"},
                         {"tag", "STRING"},
                         {"n", "INT32"},
                         {"note", "STRING"}});
    create_index("titles", {"title"});
    create_index("tags", {"tag"});
    create_index("nums", {"n"});
  }

  // The live records of the model: rowid -> values (trashed ones apart).
  std::map<int, Row> live_;
  std::map<int, Row> trash_;

  std::vector<std::string> texts(const Row& r) {
    return {std::to_string(r.id), r.title, r.tag, std::to_string(r.n), r.note};
  }

  // The terms each indexed field must hold for the live records.
  void expect_terms(const char* step) {
    PostedKeys ids, titles, tags, nums;
    for (const auto& [rowid, r] : live_) {
      ids[key10(r.id)].insert(rowid);
      titles[r.title].insert(rowid);
      tags[r.tag].insert(rowid);
      nums[key10(r.n)].insert(rowid);
    }
    EXPECT_EQ(posted("id", 2 * kRecords), ids) << step;
    EXPECT_EQ(posted("title", 2 * kRecords), titles) << step;
    EXPECT_EQ(posted("tag", 2 * kRecords), tags) << step;
    EXPECT_EQ(posted("n", 2 * kRecords), nums) << step;
    int count = -1;
    EXPECT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
    EXPECT_EQ(count, (int)live_.size()) << step;
  }

  void bind_all() { bind("id title tag n note"); }
};

TEST_F(Lifecycle, EveryChangeKeepsTheInvertedFilesExact) {
  // Insert, 100 records a transaction.
  eot();
  for (int i = 0; i < kRecords; i++) {
    if (i % 100 == 0) bot();
    Row r = {i + 1, 3 * i, "t" + std::to_string(i % 37), "g" + std::to_string(i % 11), "note " + std::to_string(i)};
    Values v(texts(r));
    ASSERT_EQ(ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
    live_[i] = r;
    if (i % 100 == 99) eot();
  }
  bot();
  expect_terms("insert");

  // Read back by id and by primary key.
  for (const auto& [rowid, r] : live_) {
    char* values[5];
    int lengths[5], count = 0, found = -1;
    ASSERT_EQ(ts_table_read_row(msg_, table_, rowid, values, lengths, &count), 0) << msg_;
    ASSERT_EQ(count, 5);
    EXPECT_EQ(std::string(values[1], lengths[1]), r.title);
    EXPECT_EQ(std::string(values[4], lengths[4]), r.note);
    std::string key = std::to_string(r.id);
    char* keys[] = {key.data()};
    ASSERT_EQ(ts_table_read_row(msg_, table_, keys, 1, values, lengths, &found, &count), 0) << msg_;
    EXPECT_EQ(found, rowid);
    EXPECT_EQ(std::string(values[2], lengths[2]), r.tag);
  }

  // Update 100: 40 by id, 30 by key, 30 by selection (n >= 2910 are the
  // records 970 .. 999). Only the bound fields change.
  bind("title tag");
  for (int rowid = 0; rowid < 40; rowid++) {
    Values v({"u" + std::to_string(rowid % 5), "id"});
    ASSERT_EQ(ts_table_update_record_by_id(msg_, table_, rowid, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
    live_[rowid].title = v.texts[0];
    live_[rowid].tag = v.texts[1];
  }
  for (int rowid = 500; rowid < 530; rowid++) {
    std::string key = std::to_string(live_[rowid].id);
    char* keys[] = {key.data()};
    Values v({"k" + std::to_string(rowid % 3), "key"});
    ASSERT_EQ(ts_table_update_record_by_primary_key(msg_, table_, keys, 1, v.values.data(), v.lengths.data(), 0, 0),
              0)
        << msg_;
    live_[rowid].title = v.texts[0];
    live_[rowid].tag = v.texts[1];
  }
  {
    Values v({"s", "selected"});
    int updated = -1;
    char selection[] = "n >= 2910";
    ASSERT_EQ(ts_table_update_records_by_selection(msg_, table_, selection, v.values.data(), v.lengths.data(), 0, 0,
                                                   &updated),
              0)
        << msg_;
    EXPECT_EQ(updated, 30);
    for (int rowid = 970; rowid < kRecords; rowid++) {
      live_[rowid].title = "s";
      live_[rowid].tag = "selected";
    }
  }
  expect_terms("update");
  bind_all();

  // Into the trash box: 50 by id, 25 by key, 25 by selection (n <= 72 are
  // the records 0 .. 24, already updated by id).
  auto to_trash = [&](int rowid) {
    trash_[rowid] = live_[rowid];
    live_.erase(rowid);
  };
  std::vector<int> by_id;
  for (int rowid = 100; rowid < 150; rowid++) by_id.push_back(rowid);
  int done = -1;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, by_id.data(), (int)by_id.size(), 1, &done), 0) << msg_;
  EXPECT_EQ(done, 50);
  for (int rowid : by_id) to_trash(rowid);
  for (int rowid = 600; rowid < 625; rowid++) {
    std::string key = std::to_string(live_[rowid].id);
    char* keys[] = {key.data()};
    ASSERT_EQ(ts_table_delete_record_by_key(msg_, table_, keys, 1, 1), 0) << msg_;
    to_trash(rowid);
  }
  char selection[] = "n <= 72";
  ASSERT_EQ(ts_table_delete_record_selection(msg_, table_, selection, 0, 0, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 25);
  for (int rowid = 0; rowid < 25; rowid++) to_trash(rowid);
  expect_terms("trash");

  // Back out of the trash box: 50 of the 100.
  std::vector<int> back;
  for (int rowid = 120; rowid < 150; rowid++) back.push_back(rowid);
  for (int rowid = 5; rowid < 25; rowid++) back.push_back(rowid);
  ASSERT_EQ(ts_table_undelete_record_by_id(msg_, table_, back.data(), (int)back.size(), &done), 0) << msg_;
  EXPECT_EQ(done, 50);
  for (int rowid : back) {
    live_[rowid] = trash_[rowid];
    trash_.erase(rowid);
  }
  expect_terms("undelete");

  // The rest deleted for good: their terms go, and nothing of them is read.
  ASSERT_EQ(ts_table_empty_trash_box(msg_, table_, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 50);
  expect_terms("empty");
  for (const auto& [rowid, r] : trash_) {
    char* values[5];
    int lengths[5], count = 0;
    EXPECT_EQ(ts_table_read_row(msg_, table_, rowid, values, lengths, &count), -1) << rowid;
  }
  eot();
  // A new transaction reads the same committed files.
  bot();
  expect_terms("committed");
}

}  // namespace
