// The key walk of the table reading exports against a model of the posts:
// every key of an index comes back in key order, forwards and backwards,
// under the whole-index condition and under a prefix condition, and each
// key's two posting counters (the post count and the count of records
// that held the keyword) agree with what the posting reads of that key
// return: its records, and for posts with word places their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// Per key: the records posted under it and, for posts with places, each
// record's places.
using PlacedPosts = std::map<std::string, std::map<int, std::vector<unsigned short>>>;

const int kRecords = 240;

// Keys that do not sort as the records were stored: ids by a stride, tags
// whose byte order differs from their numeric order ("t10" before "t2").
int id_of(int i) { return (i * 37) % 1009 + 1; }
std::string tag_of(int i) { return "t" + std::to_string((i * 13) % 41); }

// Two to five places of a word in a record, all different.
std::vector<unsigned short> places_of(int word, int record) {
  std::vector<unsigned short> p;
  int n = 2 + (word + record) % 4;
  for (int k = 0; k < n; k++) p.push_back((unsigned short)(1 + k * 7 + (word * 3 + record) % 5));
  return p;
}

class KeyWalk : public VolumeFolder {
 protected:
  void SetUp() override {
    VolumeFolder::SetUp();
    create_table("KEYS", {{"id", "INT32 PRIMARY"}, {"tag", "STRING"}, {"body", "TEXT"}});
    create_index("tags", {"tag"});
    create_index("bodies", {"body"});
    bind("id tag body");
    for (int i = 0; i < kRecords; i++) {
      Values v({std::to_string(id_of(i)), tag_of(i), "text"});
      ASSERT_EQ(ts_table_store_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
      char id[16];
      snprintf(id, sizeof id, "%010d", id_of(i));
      ids_[id][i] = {};
      tags_[tag_of(i)][i] = {};
    }
    // The stored records have no terms until the build.
    for (const char* field : {"tag", "id"}) {
      std::string f = field;
      ASSERT_EQ(ts_table_batch_build_index(msg_, table_, f.data()), 0) << msg_;
    }
    // Words with places, posted directly: word w in every record whose
    // number is a multiple of w + 2, so the posts per key differ.
    for (int w = 0; w < 30; w++) {
      std::string word = "w" + std::to_string(w * 7 % 30);
      for (int r = 0; r < kRecords; r += w + 2) {
        std::vector<unsigned short> p = places_of(w, r);
        std::string field = "body";
        ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, field.data(), word.data(), r, p.data(),
                                                   (int)p.size()),
                  0)
            << msg_;
        words_[word][r] = p;
      }
    }
  }

  // Every key the walk gives with its key number, from the first or the
  // last, under the condition set last; the end answers 1.
  std::vector<std::pair<std::string, int>> walk(bool backwards) {
    std::vector<std::pair<std::string, int>> out;
    std::vector<char> key(TS_TABLE_KEY_SIZE);
    int no = -1;
    int r = backwards ? ts_table_select_last(msg_, table_, key.data(), &no)
                      : ts_table_select_first(msg_, table_, key.data(), &no);
    while (r == 0 && out.size() <= (size_t)kRecords * 2) {
      out.emplace_back(key.data(), no);
      r = backwards ? ts_table_select_prev(msg_, table_, key.data(), &no)
                    : ts_table_select_next(msg_, table_, key.data(), &no);
    }
    EXPECT_EQ(r, 1) << msg_;
    // Past the end the walk stays at the end.
    EXPECT_EQ(backwards ? ts_table_select_prev(msg_, table_, key.data(), &no)
                        : ts_table_select_next(msg_, table_, key.data(), &no),
              1);
    return out;
  }
  int all_keys(const char* field) {
    std::string f = field;
    return ts_table_set_select_condition(msg_, table_, f.data(), 0, nullptr, 0, nullptr, nullptr, -1, 0, 0, nullptr);
  }

  // The walk both ways gives the model's keys in order; each key's
  // counters match its posting reads, and the reads give the model's
  // records (and places, for posts of kind 0).
  void check_field(const char* field, const PlacedPosts& model, bool typed_keys) {
    SCOPED_TRACE(field);
    ASSERT_EQ(all_keys(field), 0) << msg_;
    std::vector<std::pair<std::string, int>> forwards = walk(false), backwards = walk(true);
    std::vector<std::string> keys;
    for (const auto& k : forwards) keys.push_back(k.first);
    std::vector<std::string> want;
    for (const auto& k : model) want.push_back(k.first);
    EXPECT_EQ(keys, want);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, forwards);

    std::string f = field;
    int post_type = -1;
    ASSERT_EQ(ts_table_get_post_type(msg_, table_, f.data(), &post_type), 0) << msg_;
    int key_count = -1;
    ASSERT_EQ(ts_table_get_key_count(msg_, table_, f.data(), &key_count), 0) << msg_;
    EXPECT_EQ(key_count, (int)model.size());
    for (const auto& [key, no] : forwards) {
      SCOPED_TRACE(key);
      const auto& posts = model.at(key);
      int records = -1, holders = -1;
      ASSERT_EQ(ts_table_get_curr_record_set_size(msg_, table_, no, &records, &holders), 0) << msg_;
      EXPECT_EQ(records, (int)posts.size());
      EXPECT_EQ(holders, (int)posts.size());
      // The key's own counter, and for keys given as they are stored the
      // keyword form, say the same.
      int counter = -1;
      std::vector<char> text(TS_TABLE_KEY_SIZE);
      ASSERT_EQ(ts_table_get_key_info(msg_, table_, f.data(), no, text.data(), &counter), 0) << msg_;
      EXPECT_EQ(text.data(), key);
      EXPECT_EQ(counter, holders);
      if (!typed_keys) {
        int by_word = -1, holders_by_word = -1;
        std::string k = key;
        ASSERT_EQ(ts_table_get_record_set_size(msg_, table_, f.data(), k.data(), &by_word, &holders_by_word), 0)
            << msg_;
        EXPECT_EQ(by_word, records);
        EXPECT_EQ(holders_by_word, holders);
      }

      // One slot more than the counter says, so a read that finds more
      // posts than counted shows it.
      int room = records + 1;
      std::vector<int> ids((size_t)room, -1);
      int read = -1;
      if (post_type == 0) {
        size_t places = 0;
        for (const auto& p : posts) places += p.second.size();
        std::vector<unsigned char> counts((size_t)room), values((size_t)room);
        std::vector<unsigned short*> lists((size_t)room);
        std::vector<unsigned short> cells(places + 8);
        ASSERT_EQ(ts_table_read_post_data(msg_, table_, no, 0, room, ids.data(), counts.data(), values.data(),
                                          lists.data(), cells.data(), (int)cells.size(), &read),
                  0)
            << msg_;
        ASSERT_EQ(read, records);
        std::map<int, std::vector<unsigned short>> got;
        for (int j = 0; j < read; j++)
          got[ids[(size_t)j]] = std::vector<unsigned short>(lists[(size_t)j], lists[(size_t)j] + counts[(size_t)j]);
        EXPECT_EQ(got, posts);
      } else {
        ASSERT_EQ(ts_table_read_post_data(msg_, table_, no, 0, room, ids.data(), &read), 0) << msg_;
        ASSERT_EQ(read, records);
        std::set<int> got(ids.begin(), ids.begin() + read), expected;
        for (const auto& p : posts) expected.insert(p.first);
        EXPECT_EQ(got, expected);
      }
    }
  }

  PlacedPosts ids_, tags_, words_;
};

TEST_F(KeyWalk, EveryKeyOfEachIndexBothWaysWithCountersMatchingThePostingReads) {
  check_field("id", ids_, true);
  check_field("tag", tags_, false);
  check_field("body", words_, false);
}

TEST_F(KeyWalk, APrefixConditionWalksItsKeysAloneBothWays) {
  // The keys "t1", "t10" .. "t19": the condition bounds the walk at both
  // ends.
  std::string field = "tag", prefix = "t1";
  ASSERT_EQ(ts_table_set_select_condition(msg_, table_, field.data(), 3, nullptr, 0, prefix.data(), nullptr, -1, 0,
                                          0, nullptr),
            0)
      << msg_;
  std::vector<std::string> want;
  for (const auto& k : tags_)
    if (k.first.compare(0, 2, "t1") == 0) want.push_back(k.first);
  ASSERT_EQ(want.size(), 11u);
  std::vector<std::string> forwards, backwards;
  for (const auto& k : walk(false)) forwards.push_back(k.first);
  for (const auto& k : walk(true)) backwards.push_back(k.first);
  EXPECT_EQ(forwards, want);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(backwards, want);
}

TEST_F(KeyWalk, KeyNumbersNameTheirKeysInEveryReadingCall) {
  ASSERT_EQ(all_keys("tag"), 0) << msg_;
  std::vector<std::pair<std::string, int>> keys = walk(false);
  ASSERT_FALSE(keys.empty());
  std::string field = "tag";
  for (const auto& [key, no] : keys) {
    std::vector<char> text(TS_TABLE_KEY_SIZE);
    ASSERT_EQ(ts_table_get_key_value(msg_, table_, field.data(), no, text.data(), (int)text.size()), 0) << msg_;
    EXPECT_EQ(text.data(), key);
  }
  // By number the field becomes current again and the key comes back.
  ASSERT_EQ(all_keys("id"), 0) << msg_;
  const auto& middle = keys[keys.size() / 2];
  std::vector<char> text(TS_TABLE_KEY_SIZE);
  ASSERT_EQ(ts_table_select_by_key_no(msg_, table_, field.data(), middle.second, text.data()), 0) << msg_;
  EXPECT_EQ(text.data(), middle.first);
  int records = -1, holders = -1;
  ASSERT_EQ(ts_table_get_curr_record_set_size(msg_, table_, middle.second, &records, &holders), 0) << msg_;
  EXPECT_EQ(records, (int)tags_.at(middle.first).size());
  // The walk goes on from the key: its neighbours come next, either way.
  ASSERT_GE(keys.size(), 3u);
  size_t at = keys.size() / 2;
  int no = -1;
  ASSERT_EQ(ts_table_select_next(msg_, table_, text.data(), &no), 0) << msg_;
  EXPECT_EQ(std::make_pair(std::string(text.data()), no), keys[at + 1]);
  ASSERT_EQ(ts_table_select_by_key_no(msg_, table_, field.data(), middle.second, text.data()), 0) << msg_;
  ASSERT_EQ(ts_table_select_prev(msg_, table_, text.data(), &no), 0) << msg_;
  EXPECT_EQ(std::make_pair(std::string(text.data()), no), keys[at - 1]);
}

}  // namespace
