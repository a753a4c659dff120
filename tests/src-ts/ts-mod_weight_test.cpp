// Word weights through the word weight module: per-language records, the
// load failures, and reloads that wait for searches and keep the old
// dictionary when the new one fails.
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {

// Swaps the current wsp's module table for one over the test's own folder, so a test decides which
// module files exist when a call tries to load them.
class Weight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    saved_ = wsp_current()->modules;
    ASSERT_EQ(modtab_create(msg_, &table_, dir_.path(), 30, &heap_.h), 0) << msg_;
    wsp_current()->modules = table_;
    dict_ = write("weights.txt", "search 7\nengine 3\n");
  }
  // The wsp gets its saved table back once this one is freed, so later tests do not follow a
  // dangling pointer.
  void TearDown() override {
    modtab_free(&table_);
    wsp_current()->modules = saved_;
    conf_finalize();
  }
  std::string write(const char* name, const char* text) {
    std::string p = std::string(dir_.path()) + "/" + name;
    FILE* f = fopen(p.c_str(), "w");
    fputs(text, f);
    fclose(f);
    return p;
  }
  ModuleDir dir_;
  // The table is created on this heap, so TearDown frees it while the members are still alive.
  Heap heap_{8, 1 << 20};
  C_MODULE_TABLE* table_ = nullptr;
  C_MODULE_TABLE* saved_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
  // The language settings point straight into this string, so it must keep its storage while a
  // setting uses it.
  std::string dict_;
};

// Each step removes one cause of failure and repeats the call, so a failed load must not be
// remembered. The causes surface in a fixed order: language code, setting, data file, module file,
// module contents.
TEST_F(Weight, LoadFailuresThenWeightsOnceInPlace) {
  int weight = -1;
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 27), -1);
  EXPECT_STREQ(msg_, "unknown internal language code 27 (C81532)");
  EXPECT_EQ(mod_reload_word_weight_dic(msg_, dict_.c_str(), -1), -1);
  EXPECT_STREQ(msg_, "unknown internal language code -1 (C81533)");
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 1), -1);
  EXPECT_STREQ(msg_, "word weight data file not specified. (C47185)");
  std::string missing = std::string(dir_.path()) + "/none.txt";
  ts_conf()->lang[1].user_dic_word_weight = missing.data();
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 1), -1);
  EXPECT_EQ(std::string(msg_),
            "cannot access word weight data file. '" + missing + "' (C47186)");
  ts_conf()->lang[1].user_dic_word_weight = dict_.data();
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 1), -1);
  EXPECT_STREQ(msg_, "word weight module not installed. (C6886)");
  // A library built for another purpose stands under the weight module's name, which gives a
  // different text from a missing file.
  dir_.install_fixture("zip_half", WORD_WEIGHT_MODULE_FILE);
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 1), -1);
  EXPECT_STREQ(msg_, "word weight module not properly installed. (C6888)");
  dir_.install_fixture("weight", WORD_WEIGHT_MODULE_FILE);
  ASSERT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 1), 0) << msg_;
  EXPECT_EQ(weight, 7);
  // Another language has a record of its own, not loaded yet.
  EXPECT_EQ(mod_word_weight_by_language(msg_, "search", &weight, 4), -1);
  EXPECT_STREQ(msg_, "word weight data file not specified. (C47185)");
  // Cleared before conf_finalize runs in TearDown, since the setting borrows dict_'s storage.
  ts_conf()->lang[1].user_dic_word_weight = nullptr;
}

TEST_F(Weight, AReloadWaitsForSearchesAndAFailedOneKeepsTheOldDictionary) {
  dir_.install_fixture("weight", WORD_WEIGHT_MODULE_FILE);
  ts_conf()->lang[1].user_dic_word_weight = dict_.data();
  int weight = -1;
  // The first lookup loads the dictionary, so the reloads below have an old one to keep or
  // replace.
  ASSERT_EQ(mod_word_weight_by_language(msg_, "engine", &weight, 1), 0) << msg_;
  EXPECT_EQ(weight, 3);

  // An empty file is readable but refused, and engine must still weigh 3 afterwards.
  std::string bad = write("bad.txt", "");
  EXPECT_EQ(ts_mod_reload_word_weight_dic(msg_, bad.c_str(), 1, 0), -1);
  EXPECT_NE(std::string(msg_).find("is empty"), std::string::npos) << msg_;
  ASSERT_EQ(mod_word_weight_by_language(msg_, "engine", &weight, 1), 0) << msg_;
  EXPECT_EQ(weight, 3);

  std::atomic<bool> go{true};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 4; t++) {
    // Every thread has its own message buffer and result, so the module is all that the searches
    // share with the reload.
    searchers.emplace_back([&] {
      char msg[SY_MSG_SIZE];
      int w;
      while (go.load()) mod_word_weight_by_language(msg, "engine", &w, 1);
    });
  }
  std::string second = write("second.txt", "engine 9\n");
  ASSERT_EQ(ts_mod_reload_word_weight_dic(msg_, second.c_str(), 1, 0), 0) << msg_;
  // The counter is asked of the library that language 1's slot holds after the reload. Zero means
  // that no search was inside the module when the old dictionary was finalized.
  auto inside = (int (*)())sy_dl_entry(table_->weights[1].slot.library, "weight_inside_at_finalize");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside(), 0);
  go.store(false);
  for (auto& th : searchers) th.join();
  // With the searchers joined, this lookup must see second.txt: 9 instead of 3.
  ASSERT_EQ(mod_word_weight_by_language(msg_, "engine", &weight, 1), 0) << msg_;
  EXPECT_EQ(weight, 9);
  ts_conf()->lang[1].user_dic_word_weight = nullptr;
}

}  // namespace
