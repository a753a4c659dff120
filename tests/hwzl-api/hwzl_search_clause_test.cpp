// The search's clause and daemon exports through libhwzl.so: a host
// registers its daemon functions by name (any other name refused with its
// text), and a null error buffer is refused without a crash.
#include <gtest/gtest.h>

#include <string.h>

#include "src-ts/hwzl.h"

namespace {

int answer(char*, void*, void*) { return 0; }

TEST(SearchClauseExports, DaemonFunctionsRegisterByName) {
  char msg[1024] = "";
  char syn[] = "MOD_SYN::GetSynonymList", cat[] = "MOD_CTR::GetCategoryHypernym", other[] = "MOD_XYZ::Fn";
  EXPECT_EQ(ts2_register_daemon_module_func(msg, syn, nullptr, answer), 0) << msg;
  EXPECT_EQ(ts2_register_daemon_module_func(msg, cat, nullptr, answer), 0) << msg;
  EXPECT_EQ(ts2_register_daemon_module_func(msg, other, nullptr, answer), -1);
  EXPECT_STREQ(msg, "unsupported daemon function 'MOD_XYZ::Fn' (C841522)");
  EXPECT_EQ(ts2_register_daemon_module_func(nullptr, syn, nullptr, answer), -1);
  EXPECT_EQ(ts2_register_daemon_module_func(msg, nullptr, nullptr, answer), -1);
  EXPECT_EQ(ts2_register_daemon_module_func(msg, syn, nullptr, nullptr), 0);
  EXPECT_EQ(ts2_register_daemon_module_func(msg, cat, nullptr, nullptr), 0);
}

}  // namespace
