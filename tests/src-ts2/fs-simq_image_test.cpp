// Similar-image searches over the stand-in image decoder program (the
// value's bytes are the pixels) and the stand-in indexing module (the
// first 43 pixel bytes and the last 24 reversed are the features): the
// query of an IMAGE field is the image module's key texts, by value, by
// record and by field number, and the driver's similar-record searches
// find the records whose pictures share those features.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-mod-image.h"
#include "src-ts2/fs-simq-builder.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-data_kernel_fixture.h"

namespace {

// A picture of 20 pixels, zero but for two.
std::string picture(int at1, int value1, int at2, int value2) {
  std::string p(20, '\0');
  p[(size_t)at1] = (char)value1;
  p[(size_t)at2] = (char)value2;
  return p;
}

class SimilarImages : public DataKernelFolder {
 protected:
  void SetUp() override {
    DataKernelFolder::SetUp();
    install_product("vrx040.mod");
    install_fixture("image_index.mod", IMX_MODULE_FILE);
    install_fixture("image_decoder", IMAGE_DECODER_PROGRAM);
    write_conf();
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"id", (char*)"picture"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"IMAGE NULL"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"PIC", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"PIC", &table_, &count), 0) << msg_;
    char* one[] = {(char*)"picture"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_picture", one, 1), 0) << msg_;
    // Records 0 and 2 share their strongest features; record 1 has others.
    const std::string pictures[] = {picture(5, 200, 12, 150), picture(3, 90, 16, 60), picture(5, 201, 12, 150)};
    for (int i = 0; i < 3; i++) {
      std::string id = std::to_string(i);
      char* values[] = {id.data(), (char*)pictures[i].data()};
      int lengths[] = {(int)id.size(), (int)pictures[i].size()};
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    simq_construct(&b_, msg_, h_);
    ASSERT_EQ(simq_prepare(&b_), 0) << msg_;
  }
  void TearDown() override {
    simq_destruct(&b_);
    if (table_ >= 0) ts_table_close(msg_, table_);
    DataKernelFolder::TearDown();
  }
  // The records a similar-record search finds, best first.
  std::vector<int> found() {
    int ids[8], returned = -1, total = -1, length = 0;
    unsigned int ranks[8];
    char keywords[256] = "";
    EXPECT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 8, &returned, &total, keywords, &length,
                               (int)sizeof keywords),
              0)
        << msg_;
    return std::vector<int>(ids, ids + (returned > 0 ? returned : 0));
  }

  int session_ = -1, volume_ = -1, table_ = -1;
  C_TABLE_HANDLE* h_ = nullptr;
  C_SIMILAR_QUERY_BUILDER b_;
};

// The second vector is the pixels reversed: 150 stands at 7, 200 at 14.
const char kKeysOfRecord0[] = "005200 012150 114200 107150";

TEST_F(SimilarImages, TheQueryIsTheImageKeysOfThePicture) {
  const char* out = nullptr;
  std::string p = picture(5, 200, 12, 150);
  ASSERT_EQ(simq_keywords_of_value(&b_, &out, "picture", p.data(), (int32_t)p.size(), 0, 0), 0) << msg_;
  EXPECT_STREQ(out, kKeysOfRecord0);
  out = nullptr;
  ASSERT_EQ(simq_keywords_of_record(&b_, &out, "picture", 0, 0, 0), 0) << msg_;
  EXPECT_STREQ(out, kKeysOfRecord0);
  out = nullptr;
  ASSERT_EQ(simq_keywords_of_record_by_field_no(&b_, &out, 1, 1, 0, 0), 0) << msg_;
  EXPECT_STREQ(out, "003090 016060 116090 103060");
  // An empty value asks no module and gives an empty query.
  out = nullptr;
  ASSERT_EQ(simq_keywords_of_value(&b_, &out, "picture", "", 0, 0, 0), 0) << msg_;
  EXPECT_STREQ(out, "");
}

TEST_F(SimilarImages, TheImageModulesFailureIsKept) {
  const char* out = nullptr;
  // The indexing module's own failure for a picture it refuses.
  EXPECT_LT(simq_keywords_of_value(&b_, &out, "picture", "WIDE", 4, 0, 0), 0);
  EXPECT_STREQ(msg_, "bad image width -1");
  EXPECT_EQ(out, nullptr);
}

TEST_F(SimilarImages, SearchesFindTheRecordsOfTheSameFeatures) {
  std::string p = picture(5, 200, 12, 150);
  ASSERT_EQ(ts2_table_add_search_query_by_record_value(msg_, table_, (char*)"ix_picture", (char*)"picture", p.data(),
                                                       (int)p.size(), 0, 0),
            0)
      << msg_;
  std::vector<int> by_value = found();
  ASSERT_EQ(by_value.size(), 2u) << msg_;
  EXPECT_EQ(by_value[0] + by_value[1], 0 + 2);
  ASSERT_EQ(ts2_table_add_search_query_by_record_no(msg_, table_, (char*)"ix_picture", (char*)"picture", 1, 0, 0, 0),
            0)
      << msg_;
  EXPECT_EQ(found(), std::vector<int>{1});
}

}  // namespace
