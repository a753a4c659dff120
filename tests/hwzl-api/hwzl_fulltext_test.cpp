// Full-text queries through the exports alone: a table whose words are
// posted with their places (ts_table_insert_internal_keyword), a stand-in
// Korean language module that cuts queries at blanks in the kernel's data
// location, and a ranked page from ts2_table_search.
//
// Ranks by the rank rules (post values 0, no word-weight module): a word
// in one field 0x10000000 + rarity x 1024 + (255 - first place), rarity 3
// for the query's rarest word in the field and 2 for the next; an OR adds
// the words' ranks and the proximity bonus (0x100000 adjacent, 0x1000 for
// 3 apart); over title and body a record in both gets the larger rank +
// the smaller's words x 0x100000 + 0x100000, one only in title + 0x100000.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

struct Doc {
  const char* title;
  const char* body;
};
const Doc kDocs[] = {
    {"red apple", "the red apple"},
    {"green apple", "a green apple and a red pear"},
    {"red river", "the river runs red"},
    {"pear tree", "the pear tree"},
};

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text;; p++) {
    if (*p == ' ' || *p == 0) {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (*p == 0) break;
    } else {
      w += *p;
    }
  }
  return out;
}

class FullTextExports : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    // The stand-in takes keyword occurrences from 1 on.
    modules_ = use_standin_modules("[KOREAN]\nMBCS_STOP_LEVEL = 1\n");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, volume_name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    char* names[] = {(char*)"id", (char*)"title", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"DOCS_T", names, types, 3, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"DOCS_T", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"title", (char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_doc", members, 2), 0) << msg_;
    for (int i = 0; i < 4; i++) {
      std::string id = std::to_string(i), x = "x";
      char* values[] = {id.data(), x.data(), x.data()};
      int lengths[] = {(int)id.size(), 1, 1};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
      post("title", kDocs[i].title, i);
      post("body", kDocs[i].body, i);
    }
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }
  // Every word of the text under the field at its places.
  void post(const char* field, const char* text, int rowid) {
    std::vector<std::string> w = words(text);
    for (size_t i = 0; i < w.size(); i++) {
      std::vector<unsigned short> places;
      bool first = true;
      for (size_t j = 0; j < w.size(); j++) {
        if (w[j] != w[i]) continue;
        if (j < i) first = false;
        places.push_back((unsigned short)j);
      }
      if (!first) continue;
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)field, w[i].data(), rowid, places.data(),
                                                 (int)places.size()),
                0)
          << msg_;
    }
  }

  std::string modules_;
  char msg_[1024] = "";
  char volume_name_[8] = "DOCS";
  int session_ = -1, volume_ = -1, table_ = -1;
};

TEST_F(FullTextExports, ARankedPage) {
  // Raw ranks, not display ranks.
  ASSERT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 6), 0) << msg_;
  ASSERT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"ix_doc", (char*)"red apple", nullptr, 0, -1, 0, 0, 1, 1),
            0)
      << msg_;
  int ids[4] = {-1, -1, -1, -1}, ranks[4] = {}, returned = -1, total = -1, length = -1;
  char keywords[32] = "";
  ASSERT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 4, &returned, &total, keywords, &length, 32), 0) << msg_;
  // Titles: red and apple two records each, red first in the query's
  // order; bodies: apple (2) rarer than red (3).
  // 0: title red 0 apple 1 adjacent, body red 1 apple 2 adjacent.
  // 1: title apple 1; body red 5 apple 2, 3 apart.
  // 2: title red 0; body red 3.
  ASSERT_EQ(returned, 3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(std::vector<int>(ids, ids + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ((unsigned)ranks[0], 0x20400000u + 3327 + 2302);
  EXPECT_EQ((unsigned)ranks[1], 0x20200000u + 2298 + 3325 + 0x1000);
  EXPECT_EQ((unsigned)ranks[2], 0x10200000u + 3327);
  EXPECT_STREQ(keywords, "red apple");
  EXPECT_EQ(length, 9);
}

TEST_F(FullTextExports, MethodsThroughTheExports) {
  struct Case {
    const char* value;
    int method;
    std::vector<int> ids;  // ascending
  } cases[] = {
      {"red pear", 3, {1}},                 // ALLWORD
      {"pear tree", 8, {3}},                // ALLORDERADJACENT
      {"apple ! green", 9, {0}},            // BOOLEAN
      {"\"green apple\"", 0, {1}},          // a phrase
      {"river", 19, {2}},                   // EXACT
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"ix_doc", (char*)c.value, nullptr, c.method, -1, 0, 0, 1,
                                         1),
              0)
        << msg_;
    int ids[4], ranks[4], returned = -1, total = -1, length = 0;
    char keywords[32];
    ASSERT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 4, &returned, &total, keywords, &length, 32), 0)
        << c.value << ": " << msg_;
    std::vector<int> got(ids, ids + (returned > 0 ? returned : 0));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.ids) << c.value;
  }
}

}  // namespace
