// The table layer and the schema on a real local link: the built-in client
// schema made through the statement scripts, then every one-byte key from
// 0x01 to 0xFF (quotes, backslashes and query metacharacters among them)
// inserted, read, updated, found and deleted through DOC, each key finding
// exactly its own record.
#include <gtest/gtest.h>

#include <string>

#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

class EngineTables : public LocalLink {
 protected:
  std::string more_conf() override {
    return volume_conf("file") + volume_conf("mail") + volume_conf("hist") + "CREATE_VOLUME_BY_FORCE = NO\n";
  }
  void TearDown() override {
    setEngineLinkForTests(nullptr);
    LocalLink::TearDown();
  }
};

TEST_F(EngineTables, EveryByteKeyFindsOnlyItsOwnRecord) {
  setEngineLinkForTests(link_);
  for (const std::string& script : builtInCreateScripts('c')) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    ASSERT_EQ(TS_RunScript(err, nullptr, 0, script.c_str()), 0) << err;
  }
  {
    TS_TableSet set;
    TS_Manager* doc = set.GetTable(0, 0);
    ASSERT_NE(doc, nullptr) << set.GetErrorText();
    ASSERT_EQ(doc->BindField("KEY TITLE"), 0) << doc->GetErrorText();
    auto keyOf = [](int b) { return std::string("k") + static_cast<char>(b) + "k"; };
    for (int b = 1; b < 256; ++b) {
      std::string key = keyOf(b), title = "t";
      char* values[2] = {key.data(), title.data()};
      int lengths[2] = {static_cast<int>(key.size()), 1};
      ASSERT_EQ(doc->Insert(values, lengths), 0) << b << " " << doc->GetErrorText();
    }
    for (int b = 1; b < 256; ++b) {
      SCOPED_TRACE(b);
      std::string key = keyOf(b);
      char* got[2] = {nullptr, nullptr};
      int lengths[2] = {0, 0};
      ASSERT_EQ(doc->GetByKey(key.c_str(), got, lengths), 0) << doc->GetErrorText();
      EXPECT_EQ(std::string(got[0], static_cast<size_t>(lengths[0])), key);
      std::string title = "u";
      char* values[2] = {key.data(), title.data()};
      int newLengths[2] = {static_cast<int>(key.size()), 1};
      EXPECT_EQ(doc->UpdateByKey(key.c_str(), values, newLengths), 0) << doc->GetErrorText();
      int id = 0, filled = 0, total = 0;
      ASSERT_EQ(doc->Select(&id, &filled, &total, 0, 1, keyExpression(key.c_str()).c_str(), ""), 0);
      EXPECT_EQ(total, 1);
      bool exists = false;
      EXPECT_EQ(doc->ExistsByKey(key.c_str(), &exists), 0);
      EXPECT_TRUE(exists);
      EXPECT_EQ(doc->DeleteByKey(key.c_str()), 0) << doc->GetErrorText();
      EXPECT_EQ(doc->ExistsByKey(key.c_str(), &exists), 0);
      EXPECT_FALSE(exists);
    }
    set.CloseAll();
  }
}

TEST_F(EngineTables, TheServerSetOwnsDocumentsByClientAndOwner) {
  setEngineLinkForTests(link_);
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(TS_RunScript(err, nullptr, 0, builtInCreateScripts('s')[0].c_str()), 0) << err;
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  VRXC_BindMessage(s, msg_);
  ASSERT_EQ(VRXC_OpenVolume(s, "file", 3, &v), 0) << msg_;
  ASSERT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg_;
  int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
  char* names[64];
  char* types[64];
  char* stats[64];
  char* cn[64];
  char* ct[64];
  char* in[64];
  char* ix[64];
  ASSERT_EQ(VRXC_DescribeTable(t, &records, &hwm, &fields, names, types, stats, &constraints, cn, ct, &indexes, in,
                               ix, &gateways, nullptr, nullptr),
            0)
      << msg_;
  std::string all;
  for (int i = 0; i < fields; ++i) all += std::string(names[i]) + " ";
  EXPECT_NE(all.find(" CLIENT_KEY OWNER DRIVE "), std::string::npos) << all;
  EXPECT_EQ(all.find("SHARED"), std::string::npos) << all;
  EXPECT_EQ(fields, 21);
  VRXC_CloseTable(t);
  VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
}

}  // namespace
