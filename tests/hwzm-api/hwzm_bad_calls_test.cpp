// Bad input at the exports: null, closed and wrong-kind handles, field
// values that the check refuses, and engine messages longer than a
// caller's error buffer. Under AddressSanitizer each of these would be a
// read of freed memory or a write past a buffer without the library's
// checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

class BadCalls : public LocalLink {
 protected:
  void SetUp() override {
    LocalLink::SetUp();
    if (HasFatalFailure()) return;
    make_table("DOC", {{"KEY", "STRING PRIMARY"}, {"TITLE", "STRING NULL"}, {"BODY", "TEXT"}}, {"BODY"});
    open("DOC");
  }
  void TearDown() override {
    close_all();
    LocalLink::TearDown();
  }
};

// Every family of export, given a handle of the wrong kind, a null one and
// a closed one, answers -99 and writes nothing anywhere.
TEST_F(BadCalls, InvalidHandlesAnswerMinus99) {
  T_VRXC_SESSION* closed_session = nullptr;
  T_VRXC_VOLUME* closed_volume = nullptr;
  T_VRXC_TABLE* closed_table = nullptr;
  {
    char e[VRXC_ERROR_BUFFER_SIZE];
    ASSERT_EQ(VRXC_Connect(e, link_, &closed_session), 0) << e;
    ASSERT_EQ(VRXC_OpenVolume(closed_session, "DOCS", 3, &closed_volume), 0);
    ASSERT_EQ(VRXC_OpenTable(closed_volume, "DOC", &closed_table), 0);
    ASSERT_EQ(VRXC_CloseTable(closed_table), 0);
    ASSERT_EQ(VRXC_CloseVolume(closed_volume), 0);
    ASSERT_EQ(VRXC_Disconnect(closed_session), 0);
  }
  char* values[3] = {};
  int lengths[3] = {};
  int n = 0;
  struct Call {
    const char* name;
    std::function<int(T_VRXC_SESSION*, T_VRXC_VOLUME*, T_VRXC_TABLE*)> call;
  };
  const std::vector<Call> calls = {
      {"Insert", [&](auto, auto, T_VRXC_TABLE* t) { return VRXC_Insert(t, values, lengths, 1, 1); }},
      {"GetByID", [&](auto, auto, T_VRXC_TABLE* t) { return VRXC_GetByID(t, 0, values, lengths); }},
      {"GetRecordCount", [&](auto, auto, T_VRXC_TABLE* t) { return VRXC_GetRecordCount(t, &n); }},
      {"BindField", [&](auto, auto, T_VRXC_TABLE* t) { return VRXC_BindField(t, "KEY"); }},
      {"CloseTable", [&](auto, auto, T_VRXC_TABLE* t) { return VRXC_CloseTable(t); }},
      {"OpenTable", [&](auto, T_VRXC_VOLUME* v, auto) {
         T_VRXC_TABLE* t = nullptr;
         return VRXC_OpenTable(v, "DOC", &t);
       }},
      {"ListTables", [&](auto, T_VRXC_VOLUME* v, auto) {
         char** names = nullptr;
         return VRXC_ListTables(v, &names, &n);
       }},
      {"CloseVolume", [&](auto, T_VRXC_VOLUME* v, auto) { return VRXC_CloseVolume(v); }},
      {"OpenVolume", [&](T_VRXC_SESSION* s, auto, auto) {
         T_VRXC_VOLUME* v = nullptr;
         return VRXC_OpenVolume(s, "DOCS", 3, &v);
       }},
      {"CookUserQuery", [&](T_VRXC_SESSION* s, auto, auto) {
         char out[64];
         return VRXC_CookUserQuery(s, out, &n, "a", 64, 1, 1, 3);
       }},
      {"Disconnect", [&](T_VRXC_SESSION* s, auto, auto) { return VRXC_Disconnect(s); }},
  };
  // Wrong kinds: each record is handed where another kind is expected.
  auto* as_session = reinterpret_cast<T_VRXC_SESSION*>(table_);
  auto* as_volume = reinterpret_cast<T_VRXC_VOLUME*>(session_);
  auto* as_table = reinterpret_cast<T_VRXC_TABLE*>(volume_);
  strcpy(msg_, "untouched");
  for (const Call& c : calls) {
    EXPECT_EQ(c.call(nullptr, nullptr, nullptr), VRXC_INVALID_HANDLE) << c.name << " null";
    EXPECT_EQ(c.call(closed_session, closed_volume, closed_table), VRXC_INVALID_HANDLE) << c.name << " closed";
    EXPECT_EQ(c.call(as_session, as_volume, as_table), VRXC_INVALID_HANDLE) << c.name << " wrong kind";
  }
  EXPECT_STREQ(msg_, "untouched");
  EXPECT_EQ(VRXC_BindMessage(closed_session, msg_), 0);
  EXPECT_EQ(VRXC_BindMessage(as_session, msg_), 0);
  // The chain still works after all that.
  EXPECT_EQ(VRXC_GetRecordCount(table_, &n), 0) << msg_;
  EXPECT_EQ(n, 0);
}

TEST_F(BadCalls, FieldValuesAreCheckedBeforeAnythingIsSent) {
  char key[] = "k", title[] = "t", body[] = "b";
  const struct {
    int field;
    char* value;
    int length;
    const char* message;
  } cases[] = {
      {2, nullptr, 5, "invalid value at 2th field (0, 5)."},
      {1, title, VRXC_MAX_VALUE_LENGTH + 1, nullptr},
      {0, key, -1, nullptr},
  };
  for (const auto& c : cases) {
    char* values[3] = {key, title, body};
    int lengths[3] = {1, 1, 1};
    values[c.field] = c.value;
    lengths[c.field] = c.length;
    msg_[0] = 0;
    EXPECT_EQ(VRXC_Insert(table_, values, lengths, 1, 1), -1) << c.field;
    if (c.message != nullptr) {
      EXPECT_STREQ(msg_, c.message);
    } else {
      char want[VRXC_ERROR_BUFFER_SIZE];
      snprintf(want, sizeof want, "too large value at field %d (%lX, %d).", c.field, (unsigned long)c.value,
               c.length);
      EXPECT_STREQ(msg_, want);
    }
    EXPECT_EQ(VRXC_UpdateByID(table_, 0, values, lengths, 1, 1), -1);
  }
  int count = -1;
  ASSERT_EQ(VRXC_GetRecordCount(table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  // A null value of length 0 is an empty field.
  char* values[3] = {key, nullptr, body};
  int lengths[3] = {1, 0, 1};
  EXPECT_EQ(VRXC_Insert(table_, values, lengths, 1, 1), 0) << msg_;
  // The failure line of a refused write names the export.
  values[1] = nullptr;
  lengths[1] = 3;
  EXPECT_EQ(VRXC_Insert(table_, values, lengths, 1, 1), -1);
  EXPECT_NE(log_text().find("VRXC_Insert() invalid value at 1th field (0, 3)."), std::string::npos) << log_text();
}

// The engine writes messages of up to 1024 bytes; a caller's buffer holds
// 256. A heap buffer of exactly that room shows any overflow.
TEST_F(BadCalls, LongEngineMessagesAreCutToTheCallersBuffer) {
  char* bound = (char*)malloc(VRXC_ERROR_BUFFER_SIZE);
  ASSERT_EQ(VRXC_BindMessage(session_, bound), 1);
  // The kernel names the unknown index in full.
  std::string index(1000, 'Z');
  EXPECT_LT(VRXC_AddSearchQuery(table_, index.c_str(), "a", nullptr, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(strlen(bound), (size_t)VRXC_ERROR_BUFFER_SIZE - 1) << bound;
  EXPECT_EQ(std::string(bound).rfind("cannot get index field type for 'ZZZZ", 0), 0u) << bound;
  std::string name(1000, 'Q');
  T_VRXC_TABLE* t = nullptr;
  EXPECT_LT(VRXC_OpenTable(volume_, name.c_str(), &t), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_LT(strlen(bound), (size_t)VRXC_ERROR_BUFFER_SIZE);
  ASSERT_EQ(VRXC_BindMessage(session_, msg_), 1);
  free(bound);
}

TEST_F(BadCalls, BindFieldRefusesANullListAndKeepsItsCount) {
  EXPECT_EQ(VRXC_BindField(table_, nullptr), -1);
  EXPECT_STREQ(msg_, "input argument value error.");
  char k[] = "k", t[] = "t", b[] = "b";
  char* values[3] = {k, t, b};
  int lengths[3] = {1, 1, 1};
  ASSERT_EQ(VRXC_Insert(table_, values, lengths, 1, 1), 0) << msg_;
  // After binding two fields the insert checks two values only.
  ASSERT_EQ(VRXC_BindField(table_, "KEY BODY"), 0) << msg_;
  char k2[] = "k2";
  char* two[3] = {k2, b, nullptr};
  int two_lengths[3] = {2, 1, 99};
  EXPECT_EQ(VRXC_Insert(table_, two, two_lengths, 1, 1), 0) << msg_;
}

}  // namespace
