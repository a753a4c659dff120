// The clustering adapters with test modules that spell out what they were
// passed: load failures and their texts, the capped instance count given to
// the initialise entry, and each argument reaching its place.
#include <string>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-cluster.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// Runs the two clustering adapters against small test libraries placed in a directory of the
// test's own. A test first puts a library under the file name the adapter looks for, and the next
// load, record or text call opens it. The libraries write the arguments they got into an output
// text, so one string comparison checks both values and order. TearDown frees both adapters while
// that directory still exists.
class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limit of 30 lies above the cap, so module one's initialise entry reports 16; module
    // two's limit of 3 arrives unchanged.
    mod_cluster_init(&c1_, dir_.path(), 30);
    mod_cluster2_init(&c2_, dir_.path(), 3);
  }
  void TearDown() override {
    mod_cluster_free(&c1_);
    mod_cluster2_free(&c2_);
  }
  ModuleDir dir_;
  C_CLUSTER_MODULE c1_;
  C_CLUSTER2_MODULE c2_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Cluster, LoadFailuresGiveTheirTextsAndLeaveTheModuleUnloaded) {
  struct Case {
    const char* what;
    const char* file;
    const char* fixture;  // null: garbage; "": no file
    bool second;
    int result;
    const char* text;
  } cases[] = {
      {"no file", CLUSTER_MODULE_FILE, "", false, -1, "automatic clustering module not installed."},
      {"not a library", CLUSTER_MODULE_FILE, nullptr, false, -1,
       "automatic clustering module corrupted."},
      {"no entries", CLUSTER_MODULE_FILE, "zip_half", false, -1,
       "automatic record clustering module corrupted."},
      {"initialise fails", CLUSTER_MODULE_FILE, "cluster_noinit", false, -3, "no data"},
      {"no file 2", CLUSTER2_MODULE_FILE, "", true, -1,
       "automatic clustering module 2 not installed."},
      {"not a library 2", CLUSTER2_MODULE_FILE, nullptr, true, -1,
       "automatic clustering module 2 corrupted."},
      {"no text entry", CLUSTER2_MODULE_FILE, "cluster1", true, -1,
       "automatic record clustering module corrupted. (C1941)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left a file under the same name. The cases with an empty fixture
    // name rely on this removal to find nothing.
    dir_.remove(c.file);
    if (!c.fixture)
      dir_.install_garbage(c.file);
    else if (c.fixture[0])
      dir_.install_fixture(c.fixture, c.file);
    // Cleared so that a text left by the previous case cannot pass for this one's.
    msg_[0] = 0;
    int r = c.second ? mod_cluster2_load(msg_, &c2_) : mod_cluster_load(msg_, &c1_);
    EXPECT_EQ(r, c.result);
    EXPECT_STREQ(msg_, c.text);
    // This holds for the -3 case too, where loading got as far as the initialise entry.
    EXPECT_EQ((c.second ? c2_.slot : c1_.slot).loaded.load(), 0);
  }
  // The same adapter that has just failed four times now loads, so a failure does not stick to it.
  dir_.remove(CLUSTER_MODULE_FILE);
  dir_.install_fixture("cluster1", CLUSTER_MODULE_FILE);
  EXPECT_EQ(mod_cluster_load(msg_, &c1_), 0) << msg_;
}

TEST_F(Cluster, ModuleOneGetsInputsOneAndTwoLast) {
  dir_.install_fixture("cluster1", CLUSTER_MODULE_FILE);
  int ids[] = {11, 12};
  char k0[] = "kw0", k1[] = "kw1", in1_text[] = "in1", in3[] = "in3";
  char* keywords[] = {k0, k1};
  char* in1[] = {in1_text};
  // No expected result is -1 or null, so an output the call never wrote shows up.
  int out1 = -1, out4 = -1;
  char* out2 = nullptr;
  int* out3 = nullptr;
  EXPECT_EQ(mod_cluster_record(msg_, &c1_, &out1, &out2, &out3, &out4, ids, keywords, 2, in1, 2,
                               4, 5, 6, in3, 7),
            7);
  // The instance count, capped at 16, then what arrived in the module's
  // order: inputs 4, 5, 6, 3, 7, 1, 2.
  EXPECT_STREQ(out2, "16|4 5 6 in3 7 in1 2|kw0");
  EXPECT_EQ(out1, 0);  // the instance index
  // The very pointer passed in comes back, not a copy of the ids.
  EXPECT_EQ(out3, ids);
  EXPECT_EQ(out4, 2);
}

TEST_F(Cluster, ModuleTwoGetsItsArgumentsInTheirOrder) {
  dir_.install_fixture("cluster2", CLUSTER2_MODULE_FILE);
  int ids[] = {21};
  char k0[] = "only";
  char* keywords[] = {k0};
  int out4 = -1, out2 = -1, out3 = -1;
  char* out1 = nullptr;
  EXPECT_EQ(mod_cluster2_record(msg_, &c2_, &out4, &out1, &out2, &out3, ids, keywords, 1, 8, 9),
            1);
  EXPECT_STREQ(out1, "3|8 9|only");
  EXPECT_EQ(out4, 0);
  EXPECT_EQ(out2, 1);
  EXPECT_EQ(out3, 21);

  char t0[] = "first text";
  char* texts[] = {t0};
  int a2 = -1, a5 = -1, a6 = -1;
  char* a3 = nullptr;
  EXPECT_EQ(mod_cluster_by_text(msg_, &c2_, texts, 1, 30, &a2, &a3, 40, &a5, &a6), 0);
  EXPECT_STREQ(a3, "3|first text 30 40");
  EXPECT_EQ(a2, 1);
  EXPECT_EQ(a5, 0);
  // 70 is the sum of the 30 and the 40 passed in, so both numbers arrived.
  EXPECT_EQ(a6, 70);
  // A module failure comes back as it came, with its text.
  EXPECT_EQ(mod_cluster_by_text(msg_, &c2_, texts, 0, 30, &a2, &a3, 40, &a5, &a6), -2);
  EXPECT_STREQ(msg_, "no texts to cluster");
}

}  // namespace
