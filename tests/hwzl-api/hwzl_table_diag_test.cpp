// A table's diagnosis through the exports alone: the key texts and
// counters, the post type, the posting check, the free-size statistics,
// the two dumps in two passes, and the warm-up with its refusal of a field
// the table lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

constexpr int kMsg = 1024;

// A table T (id, body) with an index on its text field body, and two keywords posted
// into it directly: "alpha" in records 0 (three places) and 1 (one),
// "beta" in record 2 (two places).
class Diag : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"id", (char*)"body"};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, table_name_, names, types, 2, nullptr, 0), 0) << msg_;
    int fields = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, table_name_, &table_, &fields), 0) << msg_;
    char* indexed[] = {body_};
    ASSERT_EQ(ts_table_create_index(msg_, table_, ix_, indexed, 1), 0) << msg_;
    for (int i = 0; i < 3; i++) {
      std::string id = std::to_string(i + 1), body = "body " + id;
      char* values[] = {id.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    unsigned short a0[] = {1, 5, 9}, a1[] = {2}, b2[] = {3, 4};
    char alpha[] = "alpha", beta[] = "beta";
    ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, body_, alpha, 0, a0, 3), 0) << msg_;
    ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, body_, alpha, 1, a1, 1), 0) << msg_;
    ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, body_, beta, 2, b2, 2), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }
  // Both passes of a dump; the second must give the first's length and
  // end the text there.
  template <class Dump>
  std::string two_passes(Dump dump) {
    int length = -1;
    EXPECT_EQ(dump(nullptr, &length), 0) << msg_;
    if (length <= 0) return std::string();
    std::string text((size_t)length + 1, '#');
    int second = length;
    EXPECT_EQ(dump(text.data(), &second), 0) << msg_;
    EXPECT_EQ(second, length);
    EXPECT_EQ(text[(size_t)length], 0);
    text.resize((size_t)length);
    return text;
  }

  char msg_[kMsg] = "";
  char table_name_[8] = "T";
  char body_[8] = "body";
  char ix_[8] = "ix";
  int session_ = -1, volume_ = -1, table_ = -1;
};

TEST_F(Diag, KeyTextsCountersAndPostType) {
  char key[TS_TABLE_KEY_SIZE];
  int counter = -1;
  // The second counter counts the postings made under the key, whatever
  // their places: two for alpha, one for beta.
  ASSERT_EQ(ts_table_get_key_info(msg_, table_, body_, 0, key, &counter), 0) << msg_;
  EXPECT_STREQ(key, "alpha");
  EXPECT_EQ(counter, 2);
  ASSERT_EQ(ts_table_get_key_info(msg_, table_, body_, 1, key, &counter), 0) << msg_;
  EXPECT_STREQ(key, "beta");
  EXPECT_EQ(counter, 1);
  char nothing[] = "nothing";
  EXPECT_EQ(ts_table_get_key_info(msg_, table_, nothing, 0, key, &counter), -1);
  EXPECT_NE(std::string(msg_).find("nothing"), std::string::npos) << msg_;

  // Posts with places are of kind 0: read them in the long form.
  int type = -1;
  ASSERT_EQ(ts_table_get_post_type(msg_, table_, body_, &type), 0) << msg_;
  EXPECT_EQ(type, 0);
  EXPECT_EQ(ts_table_get_post_type(msg_, table_, body_, nullptr), -1);
}

TEST_F(Diag, PostingCheckAndFreeSizeStatistics) {
  char every[] = "";
  ASSERT_EQ(ts_table_verify_post(msg_, table_, every, 0, 0, 1), 0) << msg_;
  std::string log = log_text();
  EXPECT_NE(log.find("key 0 (alpha) OK."), std::string::npos) << log;
  EXPECT_NE(log.find("key 1 (beta) OK."), std::string::npos) << log;
  char nothing[] = "nothing";
  EXPECT_EQ(ts_table_verify_post(msg_, table_, nothing, 0, 0, 0), -1);

  for (char* field : {every, body_}) {
    int first = -1, pages = -1, entries = -1, classes[4] = {-1, -1, -1, -1};
    double bytes = -1;
    ASSERT_EQ(ts_table_monitor_free_page(msg_, table_, field, &first, &pages, &entries, &bytes, classes), 0)
        << msg_;
    // Every entry falls into one class.
    EXPECT_EQ(classes[0] + classes[1] + classes[2] + classes[3], entries) << field;
    EXPECT_GE(bytes, 0.0);
    EXPECT_GE(pages, 0);
  }
}

TEST_F(Diag, DumpsComeInTwoPasses) {
  std::string chain = two_passes([&](char* text, int* length) {
    return ts_table_format_post_chain(msg_, table_, body_, 0, text, length);
  });
  EXPECT_FALSE(chain.empty());
  char every[] = "";
  for (char* field : {every, body_})
    two_passes([&](char* text, int* length) { return ts_table_format_free_pages(msg_, table_, field, text, length); });

  char nothing[] = "nothing";
  int length = 0;
  EXPECT_EQ(ts_table_format_post_chain(msg_, table_, nothing, 0, nullptr, &length), -1);
  EXPECT_EQ(std::string(msg_).rfind("T ", 0), 0u) << msg_;
  EXPECT_EQ(ts_table_format_post_chain(msg_, table_, body_, 0, nullptr, nullptr), -1);
  EXPECT_STREQ(msg_, "T no place for the length.");
}

TEST_F(Diag, AgeingRefusesAFieldTheTableLacks) {
  char* named[] = {body_};
  ASSERT_EQ(ts_table_age(msg_, table_, named, 1, 0), 0) << msg_;
  ASSERT_EQ(ts_table_age(msg_, table_, nullptr, -1, 10), 0) << msg_;
  ASSERT_EQ(ts_table_age(msg_, table_, nullptr, 0, 10), 0) << msg_;
  char nothing[] = "nothing";
  char* unknown[] = {body_, nothing};
  EXPECT_EQ(ts_table_age(msg_, table_, unknown, 2, 1), -1);
  EXPECT_NE(std::string(msg_).find("'nothing'"), std::string::npos) << msg_;
  EXPECT_EQ(ts_table_age(msg_, table_, nullptr, 1, 1), -1);
  EXPECT_STREQ(msg_, "no field names given.");
  EXPECT_EQ(ts_table_age(msg_, -1, named, 1, 1), -1);
}

}  // namespace
