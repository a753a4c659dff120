// The batch index build on the product's accelerator module, loaded through
// the kernel's adapter: a table built on the four threads of vrx013.mod has
// the same inverted files, key for key and post for post, as the same table
// built on the one thread of vrx011.mod, and both hold exactly the terms a
// model makes of the stored records. Enough records that every thread has a
// share of each field, and keys that many threads post to at once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src-ts/ts-mod-accel.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-tins2.h"
#include "src-ts/ts-trio.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-ftix_index_model.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

using Record = std::vector<std::string>;

const std::vector<FieldDef> kFields = {
    {"name", "STRING"}, {"body", "TEXT"}, {"tags", "STRING LIST NULL"}, {"code", "STRING UNIQUE"}};
const int kRecords = 48;

// Words shared across the whole table, so that one key gathers posts from
// every thread's share; words that each group of six neighbouring records
// shares, which the build hands to different threads, so that threads meet
// on keys that none has made yet; and a word of each record's own.
Record record(int i) {
  const char* words[] = {"red", "green", "blue", "amber", "violet", "black", "white"};
  const std::string group = std::to_string(i / 6);
  std::string body = std::string(words[i % 7]) + " sky " + words[(i * 3) % 7] + " w" + std::to_string(i);
  for (int w = 0; w < 12; w++) body += " g" + group + "_" + std::to_string((w + i) % 12);
  std::string tags = i % 5 == 4 ? "" : "t" + std::to_string(i % 3) + ",x" + group + ",y" + std::to_string(i / 3);
  return {"n" + group, body, tags, "c" + std::to_string(i)};
}

// The product's accelerator builds in a data location of their own, with
// the settings that let the adapter pick the build of `threads`.
class Accelerator {
 public:
  explicit Accelerator(int threads) : conf_(threads, true) {
    for (const char* f : {"vrx011.mod", "vrx013.mod"}) dir_.install_product(f);
    mod_accel_init(&a_, dir_.path());
  }
  ~Accelerator() { mod_accel_free(&a_); }
  C_ACCEL_MODULE* get() { return &a_; }

 private:
  AccelConf conf_;
  ModuleDir dir_;
  C_ACCEL_MODULE a_;
};

class TinsAccel : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ftix_set_word_cutters(plain_cut_words, plain_cut_lines);
  }
  void TearDown() override {
    ftix_set_word_cutters(nullptr, nullptr);
    image_.reset();
    TableFiles::TearDown();
  }
  // A table of the records, stored without terms, with an index on every
  // field; then built on the accelerator of `threads` threads.
  void build(const char* name, int threads) {
    image_.reset();
    close_table();
    ASSERT_EQ(define(name, kFields), 0) << msg_;
    ASSERT_EQ(open_table(name), 0) << msg_;
    for (const FieldDef& f : kFields) {
      const char* members[] = {f.name};
      ASSERT_EQ(tidx_create_index(table_, session_, (std::string("ix_") + f.name).c_str(), members, 1), 0)
          << msg_;
    }
    image_.reset(new Image(schema(), codec_.get()));
    records_.clear();
    for (int i = 0; i < kRecords; i++) {
      Record r = record(i);
      std::vector<const char*> p;
      std::vector<int32_t> n;
      for (const std::string& s : r) p.push_back(s.data()), n.push_back((int32_t)s.size());
      ASSERT_EQ(trec_set_insert_values(image_->get(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
      int32_t id = -1;
      ASSERT_EQ(trio_store_record_locked(session_, table_, image_->get(), 0, &id), 0) << msg_;
      records_[id] = r;
    }
    Accelerator accel(threads);
    int n = 0;
    ASSERT_EQ(mod_accel_thread_count(msg_, accel.get(), &n), 0) << msg_;
    ASSERT_EQ(n, threads);
    // The build's waits are polls on the engine clock: fast here.
    SyClockSpeedScope fast{1000};
    int32_t fields[] = {0, 1, 2, 3};
    ASSERT_EQ(tins_build_fields(session_, table_, fields, 4, accel.get()), 0) << msg_;
  }
  std::vector<IndexPosts> all_posts() {
    std::vector<IndexPosts> out;
    for (int f = 0; f < schema()->field_count; f++) out.push_back(read_index(schema()->index_files[f], session_, msg_));
    return out;
  }
  IndexPosts model(int f) {
    IndexPosts m;
    Image back(schema(), codec_.get());
    for (const auto& entry : records_) {
      const char* v = nullptr;
      int32_t n = 0;
      EXPECT_EQ(trio_read_field_value(session_, table_, back.get(), f, entry.first, &v, &n), 0) << msg_;
      std::string value(v != nullptr ? v : "", v != nullptr ? (size_t)n : 0);
      EXPECT_GE(model_add_value(session_, &schema()->fields[f], value, entry.first, &m), 0) << msg_;
    }
    return m;
  }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  std::map<int32_t, Record> records_;
};

TEST_F(TinsAccel, FourAcceleratorThreadsBuildTheInvertedFilesOfOne) {
  build("ONE", 1);
  std::vector<IndexPosts> one = all_posts();
  for (int f = 0; f < 4; f++) {
    SCOPED_TRACE(kFields[(size_t)f].name);
    EXPECT_EQ(one[(size_t)f], model(f));
  }
  // Shared words were posted for many records, and every record's own
  // word is a key of its own.
  EXPECT_EQ(one[1]["sky"].size(), (size_t)kRecords);
  EXPECT_EQ(one[1].count("w" + std::to_string(kRecords - 1)), 1u);
  // The meetings on new keys fall differently in each run: a few builds.
  for (int round = 0; round < 3 && !HasFailure(); round++) {
    SCOPED_TRACE(round);
    build(("FOUR" + std::to_string(round)).c_str(), 4);
    std::vector<IndexPosts> four = all_posts();
    for (int f = 0; f < 4; f++) {
      SCOPED_TRACE(kFields[(size_t)f].name);
      EXPECT_EQ(four[(size_t)f], one[(size_t)f]);
    }
  }
  int32_t mark = -1;
  for (int f = 0; f < 4; f++) {
    EXPECT_EQ(tins_get_indexed_mark(session_, table_, f, &mark), 0) << msg_;
    EXPECT_EQ(mark, kRecords);
  }
}

}  // namespace
