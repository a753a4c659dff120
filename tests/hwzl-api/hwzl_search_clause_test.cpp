// The search's clause and daemon exports through libhwzl.so: a host
// registers its daemon functions by name (any other name refused with its
// text), and a null error buffer is refused without a crash.
#include <gtest/gtest.h>

#include <string.h>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// Reports success without touching its arguments, because the registration test needs only an
// address with the daemon signature and never runs a search that would call it.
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
  // A null function is accepted for a known name, while the null name above is refused. Doing this
  // last leaves neither name registered with answer for tests that run later in the same process.
  EXPECT_EQ(ts2_register_daemon_module_func(msg, syn, nullptr, nullptr), 0);
  EXPECT_EQ(ts2_register_daemon_module_func(msg, cat, nullptr, nullptr), 0);
}

class SortKeys : public KernelFolder {};

TEST_F(SortKeys, OrderKeysOfAHandleByNameWithTheirRefusals) {
  char msg[1024] = "";
  int session = -1, volume = -1, th = -1, fields = -1;
  ASSERT_TRUE(start_docs(msg, &session, &volume)) << msg;
  char t[] = "T";
  char* names[] = {(char*)"id", (char*)"title"};
  char* types[] = {(char*)"INT32 PRIMARY", (char*)"STRING"};
  ASSERT_EQ(ts_volume_create_table(msg, volume, t, names, types, 2, nullptr, 0), 0) << msg;
  ASSERT_EQ(ts_table_open(msg, volume, t, &th, &fields), 0) << msg;
  // TITLE has to find the column created as title, so the lookup ignores case here. The two names
  // starting with $ are no columns of T, yet they are accepted as keys.
  char* keys[] = {(char*)"TITLE", (char*)"$relevance", (char*)"$MATCHFIELD(title, id)"};
  int desc[] = {1, 0, 1};
  EXPECT_EQ(ts_table_sort_record_by_field(msg, th, nullptr, 0, 0, keys, desc, 3), 0) << msg;
  char* bad[] = {(char*)"title", (char*)"nope"};
  // The first key is valid, so the refusal must come from the second one, and the message quotes
  // it.
  EXPECT_EQ(ts_table_sort_record_by_field(msg, th, nullptr, 0, 0, bad, desc, 2), -1);
  EXPECT_STREQ(msg, "unknown field name 'nope'(C9850)");
  EXPECT_EQ(ts_table_sort_record_by_field(nullptr, th, nullptr, 0, 0, keys, desc, 1), -1);
  EXPECT_EQ(ts_table_sort_record_by_field(msg, th, nullptr, 0, 0, nullptr, desc, 1), -1);
  // With a count of 0 both arrays may be null. The call before it asks for one key from a null
  // array and is refused.
  EXPECT_EQ(ts_table_sort_record_by_field(msg, th, nullptr, 0, 0, nullptr, nullptr, 0), 0) << msg;
  ASSERT_EQ(ts_table_close(msg, th), 0) << msg;
  EXPECT_EQ(ts_table_sort_record_by_field(msg, th, nullptr, 0, 0, keys, desc, 1), -1);
}

}  // namespace
