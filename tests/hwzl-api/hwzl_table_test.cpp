// A table's life through the exports alone: create, open, the key walk,
// truncate and destroy with their refusals, and a disconnect that closes the
// session's table handles.
#include <gtest/gtest.h>

#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// Drives one three-field table through the exported calls, checking return codes and exact message
// texts. The Table fixture starts the kernel, makes the volume DOCS and keeps one session and one
// volume handle; its tests change tables between ts_volume_bot and ts_volume_eot. Each handle from
// ts_table_open counts as a user of the table, so it has to be closed, or its session
// disconnected, before a truncate or destroy goes through. The last test uses the plain
// KernelFolder instead, because it needs its own configuration.
constexpr int kMsg = 1024;

class Table : public KernelFolder {
 protected:
  // Each step needs the one before: the kernel, then the volume, then the session the volume is
  // opened under. A failed ASSERT here keeps gtest from running the test body.
  void SetUp() override {
    KernelFolder::SetUp();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, name_, 0, &volume_), 0) << msg_;
  }
  // Returns the raw code instead of asserting, so the same call serves for the first create (0)
  // and the refused duplicate (-1). Names and types pair up by index, 3 being the length of both.
  int create(char* table) {
    char* names[] = {(char*)"id", (char*)"title", (char*)"body"};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"STRING", (char*)"TEXT"};
    return ts_volume_create_table(msg_, volume_, table, names, types, 3, nullptr, 0);
  }

  // Shared by the fixture's calls, so a text is compared straight after the call that wrote it.
  char msg_[kMsg] = "";
  char name_[8] = "DOCS";
  int session_ = -1, volume_ = -1;
};

TEST_F(Table, CreateOpenWalkTruncateAndDestroy) {
  char t[] = "T";
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  ASSERT_EQ(create(t), 0) << msg_;
  EXPECT_EQ(create(t), -1);
  EXPECT_STREQ(msg_, "'T' already exists.");
  int th = -1, fields = -1;
  ASSERT_EQ(ts_table_open(msg_, volume_, t, &th, &fields), 0) << msg_;
  EXPECT_EQ(fields, 3);

  // The primary key's field is indexed; the others are not yet.
  char id[] = "id", title[] = "title";
  ASSERT_EQ(ts_table_set_select_condition(msg_, th, id, 0, nullptr, 0, nullptr, nullptr, -1, 0, 0, nullptr), 0)
      << msg_;
  char key[TS_TABLE_KEY_SIZE];
  int no = -1;
  // No record was inserted, so the walk ends at once with 1; -1 is kept for errors, as on the
  // closed handle further down.
  EXPECT_EQ(ts_table_select_first(msg_, th, key, &no), 1) << msg_;
  EXPECT_EQ(ts_table_set_select_condition(msg_, th, title, 0, nullptr, 0, nullptr, nullptr, -1, 0, 0, nullptr), -1);
  EXPECT_STREQ(msg_, "T no index defined for field title.");
  char all[] = "*", pattern[] = "a*";
  EXPECT_EQ(ts_table_set_select_condition(msg_, th, id, all, 1), 0) << msg_;
  // The length counts the star: 1 for "*", 2 for "a*". What stands before the star, 'a', is no
  // INT32, and the message quotes that part alone.
  EXPECT_EQ(ts_table_set_select_condition(msg_, th, id, pattern, 2), -1);
  EXPECT_STREQ(msg_, "T value 'a' not valid at field 'id'.");
  int keys = -1;
  ASSERT_EQ(ts_table_get_key_count(msg_, th, id, &keys), 0) << msg_;
  EXPECT_EQ(keys, 0);

  // Busy while the handle holds it, the caller's own handle counting.
  int records = -1;
  EXPECT_EQ(ts_volume_truncate_table(msg_, volume_, t, &records), -1);
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, t), -1);
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  ASSERT_EQ(ts_table_close(msg_, th), 0) << msg_;
  EXPECT_EQ(ts_table_select_first(msg_, th, key, &no), -1);

  ASSERT_EQ(ts_volume_truncate_table(msg_, volume_, t, &records), 0) << msg_;
  EXPECT_EQ(records, 0);
  // The definition outlives the truncate, so all 3 fields are back. This handle must be closed
  // too, or the destroy would be refused as busy.
  ASSERT_EQ(ts_table_open(msg_, volume_, t, &th, &fields), 0) << msg_;
  EXPECT_EQ(fields, 3);
  ASSERT_EQ(ts_table_close(msg_, th), 0) << msg_;
  ASSERT_EQ(ts_volume_destroy_table(msg_, volume_, t), 0) << msg_;
  // Still before ts_volume_eot: within its own transaction the destroyed name is gone at once.
  EXPECT_EQ(ts_table_open(msg_, volume_, t, &th, &fields), -1);
  EXPECT_STREQ(msg_, "'T' not exists.");
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, t), -1);
  EXPECT_STREQ(msg_, "'T' not exists.");
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
}

TEST_F(Table, ADisconnectClosesTheSessionsTableHandles) {
  char t[] = "T";
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  ASSERT_EQ(create(t), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  int other = -1, ov = -1, th = -1, fields = 0;
  ASSERT_EQ(ts_session_connect(msg_, &other), 0) << msg_;
  ASSERT_EQ(ts_volume_open(msg_, other, name_, 0, &ov), 0) << msg_;
  ASSERT_EQ(ts_table_open(msg_, ov, t, &th, &fields), 0) << msg_;
  // The holder is now another session's handle, and the refusal is the same.
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, t), -1);
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  ASSERT_EQ(ts_session_disconnect(msg_, other), 0) << msg_;
  // th was never closed by hand, so the destroy succeeding below is the proof that the disconnect
  // released it.
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, t), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
}

// With TRACE_HANDLE_CREATION on, the log names each table handle made and
// freed; off (the default, the other tests), it says nothing of them.
TEST_F(KernelFolder, TracedTableHandlesAreLoggedWhenMadeAndFreed) {
  write(conf_, "SYS_LOG = \"" + log_ + "\"\nTRACE_HANDLE_CREATION = Y\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n");
  char msg[kMsg] = "", t[] = "T";
  int session = -1, volume = -1, th = -1, fields = -1;
  ASSERT_TRUE(start_docs(msg, &session, &volume)) << msg;
  char* names[] = {(char*)"id"};
  char* types[] = {(char*)"INT32 PRIMARY"};
  ASSERT_EQ(ts_volume_create_table(msg, volume, t, names, types, 1, nullptr, 0), 0) << msg;
  ASSERT_EQ(ts_table_open(msg, volume, t, &th, &fields), 0) << msg;
  char text[64];
  // Formatted by the kernel's own export, so the search below doesn't depend on how a handle is
  // written.
  std::string handle = ts_format_table_handle(text, th);
  ASSERT_EQ(ts_table_close(msg, th), 0) << msg;
  std::string log = log_text();
  EXPECT_NE(log.find("handle [" + handle + "] created to table T.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("handle [" + handle + "] freed.\n"), std::string::npos) << log;
}

}  // namespace
