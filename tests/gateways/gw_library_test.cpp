// The library entries of the gateway modules: each wrapper loads its
// module, calls its entry with every value, and unloads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client/gateways/gw-libraries.h"
#include "tests/gateways/gw_fixture.h"

namespace {

class Libraries : public GatewayEngine {
 protected:
  void SetUp() override {
    // The base must run first, because it sets data_ and creates the folder the copies go into.
    GatewayEngine::SetUp();
    for (const char* m : {"vrx021.mod", "vrx023.mod", "vrx025.mod"}) {
      std::string to = data_ + "/" + m;
      std::filesystem::copy_file(GATEWAY_TEST_LIBRARY, to);
      chmod(to.c_str(), 0755);
    }
  }
  void TearDown() override {
    // The base restores only variables set through keep_env, so these two are cleared here or they
    // would leak into later tests.
    unsetenv("GW_LIB_RESULT");
    unsetenv("GW_LIB_MESSAGE");
    GatewayEngine::TearDown();
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(read(standin_dir_ + "/library.log"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST_F(Libraries, EveryEntryGetsAllItsValues) {
  struct Case {
    GwLibraryEntry entry;
    const char* name;
    int values;
  } cases[] = {
      {GW_LIB_ORACLE_WATCHER_CREATE, "__oracle_watcher_create", 4},
      {GW_LIB_ORACLE_WATCHER_DROP, "__oracle_watcher_drop", 3},
      {GW_LIB_ORACLE_WATCHER_RESTART, "__oracle_watcher_restart", 3},
      {GW_LIB_ORACLE_WATCHER_NOTIFY, "__oracle_watcher_notify", 13},
      {GW_LIB_ORACLE_WATCHER_AVAILABLE, "__oracle_watcher_available", 4},
      {GW_LIB_ORACLE_IMPORT_WITH_WATCHER, "__oracle_import_records_with_watcher", 10},
      {GW_LIB_ORACLE_IMPORT_WITHOUT_WATCHER, "__oracle_import_records_without_watcher", 16},
      {GW_LIB_MYSQL_IMPORT, "__import_mysql_records", 17},
  };
  // Pointer-sized values: above 32 bits they must come through whole.
  std::vector<intptr_t> values;
  // The low 32 bits of 2^40 + i are just i, so a value cut to 32 bits would be logged as 3 instead
  // of 1099511627779. Seventeen values cover the longest entry; shorter ones use the first
  // c.values of them.
  for (int i = 0; i < 17; i++) values.push_back(((intptr_t)1 << 40) + i);
  std::vector<std::string> want;
  for (const Case& c : cases) {
    EXPECT_EQ(gw_library_value_count(c.entry), c.values) << c.name;
    int available = 0;
    EXPECT_EQ(gw_call_library(err_, c.entry, values.data(), &available), 0) << c.name << ": " << err_;
    std::string line = c.name;
    for (int i = 0; i < c.values; i++) line += " " + std::to_string((long long)values[(size_t)i]);
    want.push_back(line);
    if (c.entry == GW_LIB_ORACLE_WATCHER_AVAILABLE) {
      EXPECT_EQ(available, 42);
    }
  }
  // Comparing whole lists also catches a repeated, lost or reordered call.
  EXPECT_EQ(calls(), want);
}

TEST_F(Libraries, FailuresKeepTheModulesMessageOrGetOne) {
  intptr_t values[17] = {};
  setenv("GW_LIB_RESULT", "-3", 1);
  setenv("GW_LIB_MESSAGE", "no such table", 1);
  EXPECT_EQ(gw_call_library(err_, GW_LIB_MYSQL_IMPORT, values, nullptr), -3);
  EXPECT_STREQ(err_, "no such table");
  // The result stays -3 with no message from the module, so the wrapper's own text must appear,
  // with the code in it.
  unsetenv("GW_LIB_MESSAGE");
  EXPECT_EQ(gw_call_library(err_, GW_LIB_ORACLE_IMPORT_WITHOUT_WATCHER, values, nullptr), -3);
  EXPECT_STREQ(err_, "failed to import records from oracle (-3).");
  // A positive result is a success.
  setenv("GW_LIB_RESULT", "5", 1);
  EXPECT_EQ(gw_call_library(err_, GW_LIB_ORACLE_WATCHER_DROP, values, nullptr), 0);
  // A missing module, and a file that is no library.
  unlink((data_ + "/vrx023.mod").c_str());
  // GW_LIB_RESULT is still 5, which counts as success, so this -1 can only come from the failed
  // load.
  EXPECT_EQ(gw_call_library(err_, GW_LIB_ORACLE_WATCHER_DROP, values, nullptr), -1);
  EXPECT_STREQ(err_, "oracle watcher pack not installed.");
  unlink((data_ + "/vrx025.mod").c_str());
  write(data_ + "/vrx025.mod", "not a library");
  EXPECT_EQ(gw_call_library(err_, GW_LIB_MYSQL_IMPORT, values, nullptr), -1);
  EXPECT_STREQ(err_, "'vrx025.mod' corrupted.");
}

}  // namespace
