// Views through the public header: creation over tables of one schema,
// the refusal of another schema, and the unbound handle that opening a
// view's name gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// Builds small tables that differ only in name and third field, then makes views over them and
// judges the outcome by return codes and message texts. The helpers work on the volume handle and
// message buffer that the base class supplies. The view helper hands back the raw code, so it
// serves accepted and refused views alike.
class Views : public VolumeFolder {
 protected:
  void table(const char* name, const char* third_field) {
    char* names[] = {(char*)"id", (char*)"title", (char*)third_field};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"STRING", (char*)"TEXT"};
    std::string n = name;
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, n.data(), names, types, 3, nullptr, 0), 0) << msg_;
  }
  int view(const char* name, std::vector<const char*> tables) {
    // One entry per table keeps both arrays the same length, as t.size() is the only count passed.
    std::vector<char*> volumes(tables.size(), (char*)""), t;
    for (const char* x : tables) t.push_back((char*)x);
    std::string n = name;
    return ts_volume_create_view(msg_, volume_, n.data(), nullptr, volumes.data(), t.data(), (int)t.size());
  }
  int exists(const char* name) {
    // Starts at -1 so that an answer never filled in matches neither 0 nor 1.
    int e = -1;
    std::string n = name;
    EXPECT_EQ(ts_volume_view_created(msg_, volume_, n.data(), &e), 0) << msg_;
    return e;
  }
};

TEST_F(Views, AViewOverThreeTablesOfOneSchema) {
  for (const char* t : {"A", "B", "C"}) table(t, "body");
  table("D", "text");
  ASSERT_EQ(view("V", {"A", "B", "C"}), 0) << msg_;
  EXPECT_EQ(exists("V"), 1);
  // Opening the view's name gives 1 and a handle bound to no table.
  int h = -1, fields = -1;
  char name[] = "V";
  ASSERT_EQ(ts_table_open(msg_, volume_, name, &h, &fields), 1) << "[" << msg_ << "]";
  ASSERT_GE(h, 0);
  int is_view = -1;
  EXPECT_EQ(ts_table_get_type(msg_, h, &is_view), -1);
  EXPECT_STREQ(msg_, "table closed or not opened.");
  char* volumes[4];
  char* tables[4];
  int count = 4;
  EXPECT_EQ(ts_view_get_base_table_name(msg_, h, volumes, tables, &count), -1);
  EXPECT_STREQ(msg_, "table closed or not opened.");
  EXPECT_EQ(ts_table_close(msg_, h), 0) << msg_;

  // Fields count from 0, so the third one, 'body' in A and 'text' in D, is reported as field 2.
  EXPECT_EQ(view("W", {"A", "D"}), -1);
  EXPECT_STREQ(msg_, "field 2 names differ: 'body', 'text'.");
  // A view can't take the name of an existing table, even over a valid base table.
  EXPECT_EQ(view("A", {"B"}), -1);
  EXPECT_STREQ(msg_, "table 'A' already exists.");
  char v[] = "V";
  ASSERT_EQ(ts_volume_destroy_view(msg_, volume_, v), 0) << msg_;
  EXPECT_EQ(exists("V"), 0);
}

}  // namespace
