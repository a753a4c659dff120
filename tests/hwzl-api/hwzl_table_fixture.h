// A kernel folder with the volume DOCS created and open in one session, a
// write transaction begun (start_docs), and helpers for tables on it
// through the public header alone: creating and opening a table, binding
// fields, one record's values as the exports take them, and every key of
// an indexed field with the live records posted under it.
#ifndef TESTS_HWZL_API_HWZL_TABLE_FIXTURE_H
#define TESTS_HWZL_API_HWZL_TABLE_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

// The key texts of a field and the record ids posted under each.
using PostedKeys = std::map<std::string, std::set<int>>;

class VolumeFolder : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  void bot() { ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_; }
  void eot() { ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_; }

  // Creates the table of the given field declarations ("name", "type") and
  // opens it into table_.
  void create_table(const char* name, std::initializer_list<std::pair<const char*, const char*>> fields) {
    std::vector<char*> names, types;
    for (const auto& f : fields) {
      names.push_back((char*)f.first);
      types.push_back((char*)f.second);
    }
    std::string n = name;
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, n.data(), names.data(), types.data(), (int)names.size(), nullptr,
                                     0),
              0)
        << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, n.data(), &table_, &count), 0) << msg_;
  }
  void create_index(const char* name, std::initializer_list<const char*> fields) {
    std::string n = name;
    std::vector<char*> f;
    for (const char* x : fields) f.push_back((char*)x);
    ASSERT_EQ(ts_table_create_index(msg_, table_, n.data(), f.data(), (int)f.size()), 0) << msg_;
  }
  void bind(const char* list) {
    std::string l = list;
    int n = 0;
    ASSERT_EQ(ts_table_bind_field(msg_, table_, l.data(), &n), 0) << msg_;
  }

  // Texts as the exports take them: value pointers and byte lengths.
  struct Values {
    std::vector<std::string> texts;
    std::vector<char*> values;
    std::vector<int> lengths;
    explicit Values(std::vector<std::string> t) : texts(std::move(t)) {
      for (std::string& s : texts) {
        values.push_back(s.data());
        lengths.push_back((int)s.size());
      }
    }
  };

  // Every key of the field with the records posted under it that are not
  // in the trash box; keys left without such a post are not listed.
  PostedKeys posted(const char* field, int room) {
    PostedKeys out;
    std::string name = field;
    EXPECT_EQ(ts_table_set_select_condition(msg_, table_, name.data(), 0, nullptr, 0, nullptr, nullptr, -1, 0, 0,
                                            nullptr),
              0)
        << msg_;
    std::vector<char> key(TS_TABLE_KEY_SIZE);
    std::vector<int> ids((size_t)room);
    int no = -1, r = 0;
    for (r = ts_table_select_first(msg_, table_, key.data(), &no); r == 0;
         r = ts_table_select_next(msg_, table_, key.data(), &no)) {
      int read = 0;
      EXPECT_EQ(ts_table_read_post_data(msg_, table_, no, 0, room, ids.data(), &read), 0) << msg_;
      EXPECT_LT(read, room) << "posts of a key may not fit";
      std::set<int> s(ids.begin(), ids.begin() + read);
      if (!s.empty()) out[key.data()] = s;
    }
    EXPECT_EQ(r, 1) << msg_;
    return out;
  }

  char msg_[1024] = "";
  char volume_name_[8] = "DOCS";
  int session_ = -1, volume_ = -1, table_ = -1;
};

#endif
