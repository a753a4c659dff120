// The term suggestion adapters and ts_mod_get_term_associate, with the
// stand-in language module cutting the query at blanks and test members
// that spell out what they were passed: keywords, text, number, charset,
// instance index and the instance count they were initialised with.
#include <string>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {

class Suggest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ts_sys_initialize(msg_, nullptr), 0) << msg_;
    dir_.install_product(UCC_MODULE_FILE);
    dir_.install_fixture("lang_standin", "vrx005.mod");
    saved_ = wsp_current()->modules;
    ASSERT_EQ(modtab_create(msg_, &table_, dir_.path(), 30, &heap_.h), 0) << msg_;
    wsp_current()->modules = table_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
  }
  void TearDown() override {
    ts_session_disconnect(msg_, session_);
    modtab_free(&table_);
    wsp_current()->modules = saved_;
    ts_sys_finalize();
  }
  int ask(const std::string& query, int number, int language, std::string* answer) {
    char out[4096] = "";
    int count = -1;
    int r = ts_mod_get_term_associate(msg_, session_, out, sizeof out, &count, query.c_str(),
                                      "the text", number, language, 1);
    *answer = out;
    if (r == 0) *answer += "#" + std::to_string(count);
    return r;
  }
  ModuleDir dir_;
  Heap heap_{8, 1 << 20};
  C_MODULE_TABLE* table_ = nullptr;
  C_MODULE_TABLE* saved_ = nullptr;
  int session_ = -1;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Suggest, TheQuerysKeywordsReachTheLanguagesMember) {
  dir_.install_fixture("suggest_k", "vrx015.mod");
  std::string a;
  ASSERT_EQ(ask("alpha beta", 3, 1, &a), 0) << msg_;
  // Keywords, text, number, charset, instance index, instance count.
  EXPECT_EQ(a, "alpha,beta|the text|3|1|0|16#2");
  ASSERT_EQ(ask("", 4, 1, &a), 0) << msg_;
  EXPECT_EQ(a, "|the text|4|1|0|16#0");
  // Twelve keywords: the first ten go.
  ASSERT_EQ(ask("k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 k11 k12", 0, 1, &a), 0) << msg_;
  EXPECT_EQ(a, "k1,k2,k3,k4,k5,k6,k7,k8,k9,k10|the text|0|1|0|16#10");
  // Below 1024 bytes: two keywords of 400 fit, the third does not.
  std::string w1(400, 'a'), w2(400, 'b'), w3(400, 'c');
  ASSERT_EQ(ask(w1 + " " + w2 + " " + w3 + " d", 0, 1, &a), 0) << msg_;
  EXPECT_EQ(a, w1 + "," + w2 + "|the text|0|1|0|16#2");
  // A negative module result comes back with its text.
  EXPECT_EQ(ask("alpha", -1, 1, &a), -4);
  EXPECT_STREQ(msg_, "negative number");
}

TEST_F(Suggest, ALanguageWithoutMemberAndABadSessionAreRefused) {
  std::string a;
  // With an empty query no language module is asked first.
  EXPECT_EQ(ask("", 0, 5, &a), -1);
  EXPECT_STREQ(msg_, "unknown internal language code 5.");
  char out[16];
  int count = -1;
  EXPECT_EQ(ts_mod_get_term_associate(msg_, session_ + 0x10000, out, sizeof out, &count, "a", "",
                                      0, 1, 1),
            -1);
  EXPECT_NE(std::string(msg_).find("invalid session handle"), std::string::npos) << msg_;
}

TEST_F(Suggest, LoadFailuresNameTheMembersLetter) {
  std::string a;
  EXPECT_EQ(ask("alpha", 0, 1, &a), -1);
  EXPECT_STREQ(msg_, "K suggestion module not installed.");
  EXPECT_EQ(ask("", 0, 2, &a), -1);
  EXPECT_STREQ(msg_, "C suggestion module not installed.");
  dir_.install_garbage("vrx016.mod");
  EXPECT_EQ(ask("", 0, 3, &a), -1);
  EXPECT_STREQ(msg_, "J suggestion module corrupted.");
  dir_.install_fixture("suggest_c", "vrx016.mod");  // C's entries under J's file
  EXPECT_EQ(ask("", 0, 3, &a), -1);
  EXPECT_STREQ(msg_, "J suggestion module not properly installed.");
  dir_.install_fixture("suggest_k_noinit", "vrx015.mod");
  EXPECT_EQ(ask("alpha", 0, 1, &a), -1);
  EXPECT_STREQ(msg_, "failed to load K suggestion data (no data).");
  dir_.install_fixture("suggest_k", "vrx015.mod");
  // English keywords come from the English language module, absent here.
  EXPECT_EQ(ask("alpha", 0, 4, &a), -1);
  EXPECT_STREQ(msg_, "English language module not installed.");
  dir_.install_fixture("suggest_c", "vrx017.mod");
  ASSERT_EQ(ask("", 9, 2, &a), 0) << msg_;
  EXPECT_EQ(a, "|the text|9|1|0|16#0");
}

}  // namespace
