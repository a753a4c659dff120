// A kernel folder with the volume DOCS made and opened in a write
// transaction of one session, and one table of the given fields made and
// opened on it; the table is closed before the kernel is finalised. Uses
// the public header only.
#ifndef TESTS_HWZL_API_HWZL_OPEN_TABLE_H
#define TESTS_HWZL_API_HWZL_OPEN_TABLE_H

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

class OpenTable : public KernelFolder {
 protected:
  // The fields (name, type text) of the table and its name.
  OpenTable(std::vector<std::pair<const char*, const char*>> fields, const char* table_name)
      : fields_(std::move(fields)), table_name_(table_name) {}
  void SetUp() override {
    KernelFolder::SetUp();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, volume_name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    std::vector<char*> names, types;
    for (auto& f : fields_) {
      names.push_back((char*)f.first);
      types.push_back((char*)f.second);
    }
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)table_name_.c_str(), names.data(), types.data(),
                                     (int)names.size(), nullptr, 0),
              0)
        << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)table_name_.c_str(), &table_, &count), 0) << msg_;
  }
  // For a table of the fields id and title: an index "ix_title" of the
  // title and the one record (1, apple) in it.
  void storeIndexedApple() {
    char* members[] = {(char*)"title"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    std::string id = "1", title = "apple";
    char* values[] = {id.data(), title.data()};
    int lengths[] = {1, 5};
    ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  char msg_[1024] = "";
  char volume_name_[8] = "DOCS";
  std::vector<std::pair<const char*, const char*>> fields_;
  std::string table_name_;
  int session_ = -1, volume_ = -1, table_ = -1;
};

#endif
